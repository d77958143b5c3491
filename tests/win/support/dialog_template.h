#pragma once
// Dialog templates built in memory, so tests of the dialog classes need no resource script.
#include <windows.h>

#include <string>
#include <vector>

class DialogTemplate {
public:
    // A dialog of the given size in dialog units, with MS Shell Dlg 8.
    DialogTemplate(const std::string& caption, short width, short height,
                   DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);

    // Window classes by atom: 0x0080 button, 0x0081 edit, 0x0082 static, 0x0083 list box.
    DialogTemplate& Button(int id, const std::string& text, short x, short y, short cx, short cy,
                           DWORD style = BS_PUSHBUTTON | WS_TABSTOP);
    DialogTemplate& Static(int id, const std::string& text, short x, short y, short cx, short cy);
    DialogTemplate& ListBox(int id, short x, short y, short cx, short cy, DWORD style);

    const DLGTEMPLATE* Get();

private:
    DialogTemplate& Item(WORD classAtom, int id, const std::string& text, short x, short y, short cx,
                         short cy, DWORD style);
    void Align();
    void Word(WORD value);
    void Text(const std::string& text);

    std::vector<WORD> data_;
    WORD count_ = 0;
};
