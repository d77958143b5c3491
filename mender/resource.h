#pragma once
// Identifiers of the engine's dialog templates, controls and strings.

// ---- Installation of the pack's sources: the insert-disk prompt and the profile's messages ----
#define IDD_INSERT_DISK          1548
#define IDC_INSERT_DISK_MESSAGE  2501
#define IDC_INSERT_DISK_FOLDER   2502
#define IDC_INSERT_DISK_BROWSE   2503
#define IDS_INSERT_DISK_MESSAGE  2510
#define IDS_INSERT_DISK_TITLE    2511
