/*
 * Wraps Win32 dialogs and comctl32 property pages and sheets in C++ objects. DoModal and Create
 * pass a PROPSHEETPAGEA whose lParam is the object, the same shape comctl32 hands a page. The
 * single DialogProc can then bind any window to its object on WM_INITDIALOG through a window
 * property. Each later message goes through GuardedDispatch to Dispatch and the virtual handlers,
 * with exceptions routed to OnError. A page fills its record in its constructor; the sheet turns
 * the pages' records into handles in DoModal and learns its own window in SheetCallback through a
 * thread-local. EndSheet and the pages' PSN_QUERYCANCEL answer together let the program close a
 * sheet with a result it chooses.
 */
#include "common/dialog.h"

#include <exception>

#include "common/resource_text.h"
#include "common/sp_log.h"
#include "tackle/platform.h"

namespace {

// The window property that links a dialog window to its object.
const char kObjectProperty[] = "CDialogBase.Object";

// Sheet being built by PropertySheet on this thread (the sheet callback carries no parameter).
thread_local CPropertySheetEx* t_creatingSheet = nullptr;

// Control ids of the buttons of a comctl32 property sheet, by PSBTN_ value.
int SheetButtonId(int button) {
    // Lets PressButton look up the button's control and check that it is enabled and visible. Any
    // other value gives 0.
    switch (button) {
        case PSBTN_BACK: return 0x3023;
        case PSBTN_NEXT: return 0x3024;
        case PSBTN_FINISH: return 0x3025;
        case PSBTN_OK: return IDOK;
        case PSBTN_APPLYNOW: return 0x3021;
        case PSBTN_CANCEL: return IDCANCEL;
        case PSBTN_HELP: return IDHELP;
        default: return 0;
    }
}

}  // namespace

// Centres by outer rectangles: a 400-wide window over a 1000-wide reference at x 100 goes to 100 +
// (1000 - 400) / 2 = 400. Without a visible reference it uses the work area, and negative
// positions are clamped to 0.
void CenterWindowOn(HWND window, HWND reference) {
    RECT box, area;
    GetWindowRect(window, &box);
    if (reference && IsWindowVisible(reference))
        GetWindowRect(reference, &area);
    else
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    int width = box.right - box.left, height = box.bottom - box.top;
    int x = area.left + (area.right - area.left - width) / 2;
    int y = area.top + (area.bottom - area.top - height) / 2;
    SetWindowPos(window, nullptr, x < 0 ? 0 : x, y < 0 ? 0 : y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---------------------------------------------------------------------------------------------------
// CDialogBase

CDialogBase::CDialogBase(UINT templateId, HINSTANCE resources)
    : m_templateId(templateId), m_resources(resources) {}

CDialogBase::CDialogBase(const DLGTEMPLATE* memoryTemplate) : m_memoryTemplate(memoryTemplate) {}

// The property is removed before destroying, so DialogProc no longer finds the object and
// OnDestroyed is not called for this destruction. Only a modeless dialog is destroyed here.
CDialogBase::~CDialogBase() {
    if (m_hWnd && IsWindow(m_hWnd)) {
        RemovePropA(m_hWnd, kObjectProperty);
        if (!m_modal) ::DestroyWindow(m_hWnd);
    }
}

// nullptr means the executable's own module.
HINSTANCE CDialogBase::ResourceModule() const {
    return m_resources ? m_resources : GetModuleHandleA(nullptr);
}

// The record lives on this stack frame, which is enough because DialogProc reads it only during
// WM_INITDIALOG, inside the dialog call.
INT_PTR CDialogBase::DoModal(HWND parent) {
    // The same kind of record a property page gets, so one procedure serves both.
    PROPSHEETPAGEA record = {};
    record.dwSize = sizeof record;
    record.lParam = reinterpret_cast<LPARAM>(this);
    // Set before the dialog starts, so EndDialog called from handlers uses ::EndDialog instead of
    // hiding the window.
    m_modal = true;
    INT_PTR result =
        m_memoryTemplate
            ? Platform().DialogBoxIndirectParamA(ResourceModule(), m_memoryTemplate, parent, DialogProc,
                                                 reinterpret_cast<LPARAM>(&record))
            : Platform().DialogBoxParamA(ResourceModule(), MAKEINTRESOURCEA(m_templateId), parent, DialogProc,
                                         reinterpret_cast<LPARAM>(&record));
    m_modal = false;
    return result;
}

// A stack record is enough here too: WM_INITDIALOG is delivered before CreateDialogParam returns.
bool CDialogBase::Create(HWND parent) {
    PROPSHEETPAGEA record = {};
    record.dwSize = sizeof record;
    record.lParam = reinterpret_cast<LPARAM>(this);
    m_modal = false;
    HWND window = m_memoryTemplate
                      ? CreateDialogIndirectParamA(ResourceModule(), m_memoryTemplate, parent, DialogProc,
                                                   reinterpret_cast<LPARAM>(&record))
                      : CreateDialogParamA(ResourceModule(), MAKEINTRESOURCEA(m_templateId), parent,
                                           DialogProc, reinterpret_cast<LPARAM>(&record));
    return window != nullptr;
}

void CDialogBase::DestroyWindow() {
    if (m_hWnd) ::DestroyWindow(m_hWnd);
}

// A modeless dialog is only hidden; its owner destroys it. With no window, nothing happens.
void CDialogBase::EndDialog(INT_PTR result) {
    if (!m_hWnd) return;
    if (m_modal)
        ::EndDialog(m_hWnd, result);
    else
        ShowWindow(m_hWnd, SW_HIDE);
}

void CDialogBase::SetDlgItemText(int id, const std::string& text) const {
    ::SetDlgItemTextA(m_hWnd, id, text.c_str());
}

// The buffer holds the length plus a terminator, and the count actually copied trims it. A missing
// control gives an empty string.
std::string CDialogBase::GetDlgItemText(int id) const {
    HWND item = GetDlgItem(id);
    if (!item) return std::string();
    std::string text(static_cast<size_t>(GetWindowTextLengthA(item)) + 1, '\0');
    int length = ::GetWindowTextA(item, &text[0], static_cast<int>(text.size()));
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return text;
}

void CDialogBase::SetWindowText(const std::string& text) const { ::SetWindowTextA(m_hWnd, text.c_str()); }

std::string CDialogBase::GetWindowText() const {
    std::string text(static_cast<size_t>(GetWindowTextLengthA(m_hWnd)) + 1, '\0');
    int length = ::GetWindowTextA(m_hWnd, &text[0], static_cast<int>(text.size()));
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return text;
}

void CDialogBase::ShowDlgItem(int id, bool show) const {
    if (HWND item = GetDlgItem(id)) ShowWindow(item, show ? SW_SHOW : SW_HIDE);
}

void CDialogBase::EnableDlgItem(int id, bool enable) const {
    if (HWND item = GetDlgItem(id)) EnableWindow(item, enable);
}

void CDialogBase::CenterWindow() const { CenterWindowOn(m_hWnd, GetParent(m_hWnd)); }

// Finds only windows that DialogProc bound and that have not reached WM_NCDESTROY or been released
// by the destructor.
CDialogBase* CDialogBase::FromHandle(HWND window) {
    return window ? static_cast<CDialogBase*>(GetPropA(window, kObjectProperty)) : nullptr;
}

BOOL CDialogBase::OnInitDialog() { return TRUE; }

// Only BN_CLICKED on IDOK or IDCANCEL is handled; every other command reports false.
bool CDialogBase::OnCommand(WORD id, WORD code, HWND) {
    if (code != BN_CLICKED) return false;
    if (id == IDOK) {
        OnOK();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

void CDialogBase::OnOK() { EndDialog(IDOK); }

void CDialogBase::OnCancel() { EndDialog(IDCANCEL); }

bool CDialogBase::OnNotify(NMHDR*, LRESULT*) { return false; }

bool CDialogBase::OnMessage(UINT, WPARAM, LPARAM, INT_PTR*) { return false; }

void CDialogBase::OnDestroyed() {}

// Binds the window before Dispatch calls OnInitDialog, so m_hWnd is usable there. A WM_INITDIALOG
// without a record or object is answered FALSE.
INT_PTR CALLBACK CDialogBase::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CDialogBase* self = nullptr;
    if (message == WM_INITDIALOG) {
        auto* record = reinterpret_cast<PROPSHEETPAGEA*>(lParam);
        self = record ? reinterpret_cast<CDialogBase*>(record->lParam) : nullptr;
        if (!self) return FALSE;
        self->m_hWnd = window;
        SetPropA(window, kObjectProperty, self);
    } else {
        self = FromHandle(window);
    }
    if (!self) return FALSE;   // messages before WM_INITDIALOG (WM_SETFONT ...) keep their defaults
    INT_PTR result = self->GuardedDispatch(message, wParam, lParam);
    // Runs after the handlers have seen WM_NCDESTROY. It unbinds and clears m_hWnd so later calls
    // find no window, then calls OnDestroyed last.
    if (message == WM_NCDESTROY) {
        RemovePropA(window, kObjectProperty);
        self->m_hWnd = nullptr;
        try {
            self->OnDestroyed();
        } catch (...) {
            // The window is gone: there is nothing left to end.
        }
    }
    return result;
}

// The message is copied out so OnError runs outside the catch block. If OnError throws,
// EndAfterError still ends with -1. The message is then reported unhandled.
INT_PTR CDialogBase::GuardedDispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    std::string what;
    try {
        return Dispatch(message, wParam, lParam);
    } catch (const std::exception& error) {
        what = error.what();
    } catch (...) {
        what = "an exception of unknown type";
    }
    try {
        OnError(what);
    } catch (...) {
        EndAfterError(-1);
    }
    return FALSE;
}

// A page inherits this, and its EndAfterError ends the sheet instead.
void CDialogBase::OnError(const std::string& what) {
    WriteErrorToOVSpLog(what);
    EndAfterError(-1);
}

void CDialogBase::EndAfterError(INT_PTR result) { EndDialog(result); }

// Anything without its own handler, and a WM_NOTIFY that OnNotify declines, reaches OnMessage. Its
// result is used only when it returns true.
INT_PTR CDialogBase::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog();
        case WM_COMMAND:
            return OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)) ? TRUE : FALSE;
        case WM_NOTIFY: {
            LRESULT result = 0;
            if (!OnNotify(reinterpret_cast<NMHDR*>(lParam), &result)) break;
            // A dialog procedure's return value only says "handled"; the notification's answer
            // goes in DWLP_MSGRESULT.
            SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, result);
            return TRUE;
        }
        default:
            break;
    }
    INT_PTR result = FALSE;
    return OnMessage(message, wParam, lParam, &result) ? result : FALSE;
}

// ---------------------------------------------------------------------------------------------------
// CPropertyPageEx

namespace {

// A header text of the string table; id 0 means none.
std::string HeaderText(HINSTANCE module, UINT id) { return id ? LoadResourceText(module, id) : std::string(); }

}  // namespace

// The header texts are loaded into members before FillRecord points the record at them, so those
// pointers live as long as the page.
CPropertyPageEx::CPropertyPageEx(UINT templateId, UINT headerTitleId, UINT headerSubTitleId, bool hideHeader,
                                 HINSTANCE resources)
    : CDialogBase(templateId, resources), m_hideHeader(hideHeader) {
    m_headerTitle = HeaderText(ResourceModule(), headerTitleId);
    m_headerSubTitle = HeaderText(ResourceModule(), headerSubTitleId);
    FillRecord();
}

CPropertyPageEx::CPropertyPageEx(const DLGTEMPLATE* memoryTemplate, const std::string& headerTitle,
                                 const std::string& headerSubTitle, bool hideHeader)
    : CDialogBase(memoryTemplate), m_headerTitle(headerTitle), m_headerSubTitle(headerSubTitle),
      m_hideHeader(hideHeader) {
    FillRecord();
}

// lParam carries the page object back to DialogProc in WM_INITDIALOG, binding the page like a
// plain dialog. Title flags are set only for non-empty texts, and hideHeader drops both.
void CPropertyPageEx::FillRecord() {
    m_page = {};
    m_page.dwSize = sizeof m_page;
    m_page.hInstance = ResourceModule();
    m_page.pfnDlgProc = DialogProc;
    m_page.lParam = reinterpret_cast<LPARAM>(this);
    if (m_memoryTemplate) {
        m_page.dwFlags |= PSP_DLGINDIRECT;
        m_page.pResource = m_memoryTemplate;
    } else {
        m_page.pszTemplate = MAKEINTRESOURCEA(m_templateId);
    }
    if (m_hideHeader) {
        m_page.dwFlags |= PSP_HIDEHEADER;
    } else {
        if (!m_headerTitle.empty()) {
            m_page.dwFlags |= PSP_USEHEADERTITLE;
            m_page.pszHeaderTitle = m_headerTitle.c_str();
        }
        if (!m_headerSubTitle.empty()) {
            m_page.dwFlags |= PSP_USEHEADERSUBTITLE;
            m_page.pszHeaderSubTitle = m_headerSubTitle.c_str();
        }
    }
}

PROPSHEETPAGEA* CPropertyPageEx::PageRecord() { return &m_page; }

// The defaults accept every step: show, leave, go on, finish, cancel.
BOOL CPropertyPageEx::OnSetActive() { return TRUE; }
BOOL CPropertyPageEx::OnKillActive() { return TRUE; }
LRESULT CPropertyPageEx::OnWizardNext() { return 0; }
LRESULT CPropertyPageEx::OnWizardBack() { return 0; }
BOOL CPropertyPageEx::OnWizardFinish() { return TRUE; }
BOOL CPropertyPageEx::OnQueryCancel() { return TRUE; }
void CPropertyPageEx::OnReset() {}

// Returns false so OK and Cancel clicks are left to the sheet rather than ending the page.
bool CPropertyPageEx::OnCommand(WORD, WORD, HWND) { return false; }

// A page never added to a sheet is not ended.
void CPropertyPageEx::EndAfterError(INT_PTR result) {
    if (m_sheet) m_sheet->EndSheet(result);
}

// Converts each handler's answer to comctl32's convention, where TRUE refuses for PSN_KILLACTIVE,
// PSN_WIZFINISH and PSN_QUERYCANCEL, and -1 skips the page on PSN_SETACTIVE. Other codes return
// false and reach OnMessage.
bool CPropertyPageEx::OnNotify(NMHDR* header, LRESULT* result) {
    switch (header->code) {
        case PSN_SETACTIVE:
            *result = OnSetActive() ? 0 : -1;
            return true;
        case PSN_KILLACTIVE:
            *result = OnKillActive() ? FALSE : TRUE;
            return true;
        case PSN_WIZNEXT:
            *result = OnWizardNext();
            return true;
        case PSN_WIZBACK:
            *result = OnWizardBack();
            return true;
        case PSN_WIZFINISH:
            *result = OnWizardFinish() ? FALSE : TRUE;
            return true;
        case PSN_QUERYCANCEL:
            // A sheet that is being ended by its program is not asked.
            *result = ((m_sheet && m_sheet->Ended()) || OnQueryCancel()) ? FALSE : TRUE;
            return true;
        case PSN_RESET:
            OnReset();
            *result = 0;
            return true;
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------------------------------
// CPropertySheetEx

CPropertySheetEx::CPropertySheetEx(const std::string& caption, HWND parent, UINT startPage, HBITMAP watermark,
                                   HPALETTE palette, HBITMAP header)
    : m_caption(caption) {
    // Each optional bitmap or palette adds its flags only when given; wizard flags are left to the
    // caller through Header().
    m_header.dwSize = sizeof m_header;
    m_header.hwndParent = parent;
    m_header.nStartPage = startPage;
    if (watermark) {
        m_header.dwFlags |= PSH_WATERMARK | PSH_USEHBMWATERMARK;
        m_header.hbmWatermark = watermark;
    }
    if (palette) {
        m_header.dwFlags |= PSH_USEHPLWATERMARK;
        m_header.hplWatermark = palette;
    }
    if (header) {
        m_header.dwFlags |= PSH_HEADER | PSH_USEHBMHEADER;
        m_header.hbmHeader = header;
    }
}

CPropertySheetEx::~CPropertySheetEx() = default;

// The page learns its sheet so an error in the page can end it. The sheet keeps only the pointer.
void CPropertySheetEx::AddPage(CPropertyPageEx* page) {
    page->SetSheet(this);
    m_pages.push_back(page);
}

// Out-of-range indexes are ignored; while the sheet runs, comctl32 removes the same index.
void CPropertySheetEx::RemovePage(int index) {
    if (index < 0 || index >= GetPageCount()) return;
    m_pages.erase(m_pages.begin() + index);
    if (m_hWnd) PropSheet_RemovePage(m_hWnd, index, nullptr);
}

CPropertyPageEx* CPropertySheetEx::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
}

void CPropertySheetEx::SetCaption(const std::string& caption) {
    m_caption = caption;
    if (m_hWnd) SetWindowTextA(m_hWnd, caption.c_str());
}

// Creates one handle per page in order, stamping the caption as each page's title. If any creation
// fails, the handles made so far are destroyed and -1 is returned without showing anything.
INT_PTR CPropertySheetEx::DoModal() {
    std::vector<HPROPSHEETPAGE> handles;
    for (CPropertyPageEx* page : m_pages) {
        // A wizard shows the current page's title: every page carries the sheet's caption.
        page->PageRecord()->dwFlags |= PSP_USETITLE;
        page->PageRecord()->pszTitle = m_caption.c_str();
        HPROPSHEETPAGE handle = CreatePropertySheetPageA(page->PageRecord());
        if (!handle) {
            for (HPROPSHEETPAGE made : handles) DestroyPropertySheetPage(made);
            return -1;
        }
        handles.push_back(handle);
    }
    // pszCaption and phpage point into m_caption and the local vector, both alive until
    // PropertySheetA returns.
    m_header.dwFlags |= PSH_USECALLBACK;
    m_header.pfnCallback = SheetCallback;
    m_header.hInstance = GetModuleHandleA(nullptr);
    m_header.pszCaption = m_caption.c_str();
    m_header.nPages = static_cast<UINT>(handles.size());
    m_header.phpage = handles.data();
    // Reset so a sheet run again starts out unended.
    m_ended = false;
    m_endResult = 0;

    // The outer value is restored afterwards, so a sheet opened from another sheet's handler on
    // this thread does not disturb it.
    CPropertySheetEx* outer = t_creatingSheet;
    t_creatingSheet = this;
    INT_PTR result = Platform().PropertySheetA(&m_header);
    t_creatingSheet = outer;
    // The window is gone, so the methods that need it now do nothing.
    m_hWnd = nullptr;
    m_running = false;
    // After EndSheet the sheet closed through its posted Cancel, so that press's result is
    // replaced by the one EndSheet stored.
    return m_ended ? m_endResult : result;
}

// PSCB_INITIALIZED comes once the window exists, before it is shown. Every other message is
// ignored.
int CALLBACK CPropertySheetEx::SheetCallback(HWND window, UINT message, LPARAM) {
    if (message == PSCB_INITIALIZED && t_creatingSheet) {
        CPropertySheetEx* sheet = t_creatingSheet;
        sheet->m_hWnd = window;
        sheet->m_running = true;
        sheet->OnInitDialog();
    }
    return 0;
}

void CPropertySheetEx::OnInitDialog() {}

void CPropertySheetEx::SetWizardButtons(DWORD flags) const {
    // Sent, not posted as the framework's macro does: a worker that enables Next and presses it at
    // once must find it enabled.
    if (m_hWnd) SendMessageA(m_hWnd, PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(flags));
}

// Does nothing for an unknown value, a disabled or hidden button, or a sheet that is not running.
void CPropertySheetEx::PressButton(int button) const {
    if (!m_hWnd) return;
    // As on Windows, a button that the user cannot press (disabled or hidden) is not pressed.
    HWND control = GetDlgItem(m_hWnd, SheetButtonId(button));
    if (!control || !IsWindowEnabled(control) || !IsWindowVisible(control)) return;
    // On the sheet's own thread the press completes before returning.
    if (GetWindowThreadProcessId(m_hWnd, nullptr) == GetCurrentThreadId())
        SendMessageA(m_hWnd, PSM_PRESSBUTTON, button, 0);
    else
        PostMessageA(m_hWnd, PSM_PRESSBUTTON, button, 0);   // from a worker: the sheet's loop wakes up
}

// id is a control id here, not a PSBTN_ value.
void CPropertySheetEx::EnableButton(int id, bool enable) const {
    if (m_hWnd)
        if (HWND control = GetDlgItem(m_hWnd, id)) EnableWindow(control, enable);
}

void CPropertySheetEx::EnableClose(bool enable) const {
    if (!m_hWnd) return;
    if (HMENU menu = GetSystemMenu(m_hWnd, FALSE))
        EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

// m_ended makes this take effect once per DoModal. It also lets the pages accept the posted Cancel
// without asking OnQueryCancel. Posting returns at once, even from inside a page's handler.
void CPropertySheetEx::EndSheet(INT_PTR result) {
    if (!m_hWnd || m_ended) return;
    m_ended = true;
    m_endResult = result;
    // Cancel ends a modal sheet on every comctl32; the pages allow it once the sheet is ended.
    PostMessageA(m_hWnd, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
}
