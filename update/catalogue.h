#pragma once
// The service pack's catalogue, "catalog.ini": one text made of product blocks, each ended by a line
// "-EOF-". Keys are found by their first occurrence anywhere in a block ("Product=", "DisplayName=",
// "SubRegKey1=" ...); a key right after a "#" counts as absent. "ProductTitle=" and "ProductGroup=" are
// looked up in the whole text.
#include <functional>
#include <string>
#include <vector>

#include "update/update_struct.h"

struct CatalogueOptions {
    bool silent = false;             // /Q or /QC: products unselected in the ICF are dropped
    bool completelySilent = false;   // /QC: the install command is "InstallPathSilent="
    // Asked in silent runs with each block's product code; false drops the block.
    std::function<bool(const std::string& product)> isSelected;
};

struct Catalogue {
    bool hasTitle = false;
    bool hasGroup = false;
    std::string productTitle;   // "ProductTitle="
    std::string productGroup;   // "ProductGroup="
    int visibleBlocks = 0;      // blocks not marked "Visible=no"
    std::vector<_UpdateStruct> records;   // the offered products, in catalogue order
};

// The value of key (including its "=") at its first occurrence in text: from after the "=" up to the
// line end (CR or LF) or the end of the text. False when the key is missing, or, with hashMeansAbsent,
// when that first occurrence follows a "#".
bool FindCatalogueValue(const std::string& text, const std::string& key, bool hashMeansAbsent,
                        std::string* value);

// The product blocks of a catalogue text: the text before each "-EOF-"; text after the last one is
// not a block.
std::vector<std::string> CatalogueBlocks(const std::string& text);

Catalogue ParseCatalogue(const std::string& text, const CatalogueOptions& options);
