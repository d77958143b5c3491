#pragma once
// Identifiers of the engine's dialog templates, controls and strings.
