/*
 * Splits a catalogue text into product blocks at each "-EOF-" and turns each visible block into a
 * zeroed _UpdateStruct record. ParseCatalogue takes the title and group from the whole text and
 * counts the visible blocks. In silent runs it also drops the blocks that the caller's isSelected
 * rejects before filling records. Every text put into a record passes through CopyToField, so it
 * is cut to its field and ends in a zero.
 */
#include "update/catalogue.h"

#include <cstring>

namespace {

const char kEndOfBlock[] = "-EOF-";

bool EqualsNoCase(const std::string& a, const char* b) {
    size_t length = strlen(b);
    if (a.size() != length) return false;
    for (size_t i = 0; i < length; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// "Required=", "Reboot=" and "Visible=" hold at most four characters.
std::string ShortValue(const std::string& block, const char* key) {
    // An absent or "#"-marked key gives "", which equals neither "yes" nor "no"; the cut to four
    // makes "Visible=nothing" read as "noth", not "no".
    std::string value;
    if (!FindCatalogueValue(block, key, true, &value)) return std::string();
    return value.substr(0, 4);
}

// A missing key leaves the field as it was, which for a new record is the zero from memset.
void Fill(const std::string& block, const std::string& key, char* field, size_t size) {
    std::string value;
    if (FindCatalogueValue(block, key, true, &value)) CopyToField(field, size, value);
}

}  // namespace

void CopyToField(char* field, size_t fieldSize, const std::string& text) {
    // Copies at most fieldSize-1 characters and always terminates: with fieldSize 4, "abcdef"
    // becomes "abc"; a zero size writes nothing.
    if (fieldSize == 0) return;
    size_t length = text.size() < fieldSize - 1 ? text.size() : fieldSize - 1;
    memcpy(field, text.data(), length);
    field[length] = '\0';
}

bool FindCatalogueValue(const std::string& text, const std::string& key, bool hashMeansAbsent,
                        std::string* value) {
    // A plain substring search, not tied to a line start, so the key also matches at the end of a
    // longer key; only this first occurrence is used, and a later unmarked one is never looked
    // for.
    size_t at = text.find(key);
    if (at == std::string::npos) return false;
    if (hashMeansAbsent && at > 0 && text[at - 1] == '#') return false;
    size_t begin = at + key.size();
    size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string::npos) end = text.size();
    value->assign(text, begin, end - begin);
    return true;
}

std::vector<std::string> CatalogueBlocks(const std::string& text) {
    std::vector<std::string> blocks;
    size_t start = 0;
    for (;;) {
        // An empty text or one without a marker gives no blocks; two markers in a row give an
        // empty block.
        size_t marker = text.find(kEndOfBlock, start);
        if (marker == std::string::npos) break;
        blocks.push_back(text.substr(start, marker - start));
        start = marker + strlen(kEndOfBlock);
        // The next block begins after the marker's line end.
        if (start < text.size() && text[start] == '\r') ++start;
        if (start < text.size() && text[start] == '\n') ++start;
    }
    return blocks;
}

Catalogue ParseCatalogue(const std::string& text, const CatalogueOptions& options) {
    Catalogue catalogue;
    // Passing false ignores a "#" before the key, and the key may come from inside a block, since
    // the whole text is searched.
    catalogue.hasGroup = FindCatalogueValue(text, "ProductGroup=", false, &catalogue.productGroup);
    catalogue.hasTitle = FindCatalogueValue(text, "ProductTitle=", false, &catalogue.productTitle);
    // The title and group go into captions and messages: cut at the width of every catalogue text.
    catalogue.productGroup = catalogue.productGroup.substr(0, _UpdateStruct::kTextSize - 1);
    catalogue.productTitle = catalogue.productTitle.substr(0, _UpdateStruct::kTextSize - 1);

    const std::vector<std::string> blocks = CatalogueBlocks(text);
    // Counted over every block before the silent filter, so blocks later dropped as unselected
    // still count.
    for (const std::string& block : blocks)
        if (!EqualsNoCase(ShortValue(block, "Visible="), "no")) ++catalogue.visibleBlocks;

    const char* installKey = options.completelySilent ? "InstallPathSilent=" : "InstallPath=";
    for (const std::string& block : blocks) {
        if (options.silent) {
            std::string product;
            // A block without "Product=" asks isSelected with an empty code; with no isSelected
            // set, every block is kept.
            FindCatalogueValue(block, "Product=", true, &product);
            product = product.substr(0, _UpdateStruct::kTextSize - 1);
            if (options.isSelected && !options.isSelected(product)) continue;
        }
        if (EqualsNoCase(ShortValue(block, "Visible="), "no")) continue;

        _UpdateStruct record;
        memset(&record, 0, sizeof record);
        record.icfSelected = 1;
        Fill(block, "Product=", record.product, sizeof record.product);
        Fill(block, "DisplayName=", record.displayName, sizeof record.displayName);
        Fill(block, "ProductDescription=", record.description, sizeof record.description);
        Fill(block, "ProductDescriptor=", record.descriptor, sizeof record.descriptor);
        Fill(block, "UpdateRange=", record.updateRange, sizeof record.updateRange);
        Fill(block, installKey, record.installPath, sizeof record.installPath);
        for (int i = 0; i < _UpdateStruct::kSubCount; ++i) {
            std::string digit = std::to_string(i + 1);
            Fill(block, "SubRegKey" + digit + "=", record.subRegKey[i], sizeof record.subRegKey[i]);
            Fill(block, "SubInstall" + digit + "=", record.subInstall[i], sizeof record.subInstall[i]);
        }
        // Only "yes" in any case sets the flag; a missing key or any other value leaves 0.
        record.required = EqualsNoCase(ShortValue(block, "Required="), "yes") ? 1 : 0;
        record.reboot = EqualsNoCase(ShortValue(block, "Reboot="), "yes") ? 1 : 0;
        catalogue.records.push_back(record);
    }
    return catalogue;
}
