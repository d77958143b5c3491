/*
 * Builds a DLGTEMPLATE as a vector of 16-bit words so a dialog can be created without a resource
 * script. The constructor writes the header, the caption and, with DS_SETFONT, the font. Each
 * Button, Static or ListBox call appends one DWORD-aligned item through Item and counts it. Get
 * writes that count into the header and returns a pointer into the vector, so call it after the
 * last item is added; adding another item can reallocate the vector and leave that pointer
 * dangling.
 */
#include "tests/win/support/dialog_template.h"

DialogTemplate::DialogTemplate(const std::string& caption, short width, short height, DWORD style) {
    // DLGTEMPLATE: style, extended style, item count, x, y, cx, cy; then menu, class, title, font.
    Word(LOWORD(style));
    Word(HIWORD(style));
    // The two words of extended style are both zero.
    Word(0);
    Word(0);
    Word(0);   // item count, set in Get()
    Word(0);
    Word(0);
    Word(static_cast<WORD>(width));
    Word(static_cast<WORD>(height));
    Word(0);   // no menu
    Word(0);   // default class
    // Text turns each byte into one UTF-16 unit, so ASCII text maps exactly.
    Text(caption);
    // The font size and face name are present only when the style has DS_SETFONT; without that
    // style the template ends at the title.
    if (style & DS_SETFONT) {
        Word(8);
        Text("MS Shell Dlg");
    }
}

DialogTemplate& DialogTemplate::Button(int id, const std::string& text, short x, short y, short cx, short cy,
                                       DWORD style) {
    return Item(0x0080, id, text, x, y, cx, cy, style);
}

DialogTemplate& DialogTemplate::Static(int id, const std::string& text, short x, short y, short cx, short cy) {
    return Item(0x0082, id, text, x, y, cx, cy, SS_LEFT);
}

DialogTemplate& DialogTemplate::ListBox(int id, short x, short y, short cx, short cy, DWORD style) {
    return Item(0x0083, id, "", x, y, cx, cy, style);
}

DialogTemplate& DialogTemplate::Item(WORD classAtom, int id, const std::string& text, short x, short y,
                                     short cx, short cy, DWORD style) {
    Align();
    // Every item is forced to be a visible child, whatever style the caller passed.
    style |= WS_CHILD | WS_VISIBLE;
    Word(LOWORD(style));
    Word(HIWORD(style));
    // The item's extended style is zero.
    Word(0);
    Word(0);
    Word(static_cast<WORD>(x));
    Word(static_cast<WORD>(y));
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    // The control id is cut to 16 bits.
    Word(static_cast<WORD>(id));
    // 0xFFFF means the next word is a predefined class atom, not a class-name string.
    Word(0xFFFF);
    Word(classAtom);
    Text(text);
    Word(0);   // no creation data
    ++count_;
    return *this;
}

const DLGTEMPLATE* DialogTemplate::Get() {
    // Word 4 is the item-count word: two words of style and two of extended style come before it.
    data_[4] = count_;
    return reinterpret_cast<const DLGTEMPLATE*>(data_.data());
}

// Items start on a DWORD boundary; the vector's storage is DWORD-aligned.
void DialogTemplate::Align() {
    // With DWORD-aligned storage, an even word index is a DWORD boundary, so one zero word of
    // padding is added only when the size is odd.
    if (data_.size() % 2) data_.push_back(0);
}

void DialogTemplate::Word(WORD value) { data_.push_back(value); }

void DialogTemplate::Text(const std::string& text) {
    for (unsigned char c : text) data_.push_back(c);
    data_.push_back(0);
}
