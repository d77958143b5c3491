/*
 * Shows a message box through the platform table, or, when it is suppressed, answers at once with
 * the button that the type's default-button bits select.
 */
#include "common/message_box.h"

#include "tackle/platform.h"

int DefaultMessageBoxAnswer(UINT type) {
    // Buttons of each MB_ type in order; MB_DEFBUTTONn picks the n-th.
    static const int kButtons[][3] = {
        {IDOK, 0, 0},                    // MB_OK
        {IDOK, IDCANCEL, 0},             // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},    // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},         // MB_YESNOCANCEL
        {IDYES, IDNO, 0},                // MB_YESNO
        {IDRETRY, IDCANCEL, 0},          // MB_RETRYCANCEL
    };
    UINT kind = type & MB_TYPEMASK;
    if (kind >= sizeof kButtons / sizeof kButtons[0]) return IDOK;
    // MB_DEFBUTTON2 is 0x100, which gives index 1, so MB_YESNOCANCEL | MB_DEFBUTTON2 answers IDNO;
    // a default past the box's buttons falls back to its first button.
    UINT index = (type & MB_DEFMASK) >> 8;
    int answer = index < 3 ? kButtons[kind][index] : 0;
    return answer ? answer : kButtons[kind][0];
}

int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type, bool suppressed) {
    if (suppressed) return DefaultMessageBoxAnswer(type);
    return Platform().MessageBoxA(owner, text.c_str(), caption.c_str(), type);
}
