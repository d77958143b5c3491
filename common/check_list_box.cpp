/*
 * Turns an owner-drawn list box into a list of check boxes by subclassing it. Attach stores the
 * object in a window property and swaps in ListProc, which toggles a line on a click in its
 * check-box column or on the space bar, and passes every message on to the previous procedure.
 * Each line's tick and disabled flags live in its item data: State reads them, and SetState writes
 * them and repaints the line. The owner forwards WM_MEASUREITEM to the static MeasureItem and
 * WM_DRAWITEM to DrawItem, which paints from that item data. Toggle reports each user change to
 * the parent as a WM_COMMAND.
 */
#include "common/check_list_box.h"

#include <algorithm>

namespace {

// Name of the property through which ListProc and the destructor find the object.
const char kObjectProperty[] = "CCheckListBox.Object";
constexpr UINT kItemHeight = 18;   // pixels: a 13-pixel check box with room around it

}  // namespace

// Unsubclasses only if ListProc has not already done so on WM_NCDESTROY, which clears m_previous.
CCheckListBox::~CCheckListBox() {
    if (m_hWnd && IsWindow(m_hWnd) && m_previous) {
        SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_previous));
        RemovePropA(m_hWnd, kObjectProperty);
    }
}

// Returns false, leaving the object unbound, when the dialog has no such control. The property is
// set before the procedure is swapped, so ListProc finds the object from its first message.
bool CCheckListBox::Attach(HWND dialog, int id) {
    HWND list = GetDlgItem(dialog, id);
    if (!list) return false;
    m_hWnd = list;
    m_id = id;
    SetPropA(list, kObjectProperty, this);
    // Room for the check box (the measuring message comes before the owner knows this object).
    if (SendMessageA(list, LB_GETITEMHEIGHT, 0, 0) < static_cast<LRESULT>(kItemHeight))
        SendMessageA(list, LB_SETITEMHEIGHT, 0, kItemHeight);
    m_previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ListProc)));
    return true;
}

int CCheckListBox::AddString(const std::string& text) {
    // LB_ADDSTRING returns the new index, which in a sorted list need not be the last, or a
    // negative error. A new line starts unticked and enabled.
    int index = static_cast<int>(SendMessageA(m_hWnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
    if (index >= 0) SetState(index, 0);
    return index;
}

int CCheckListBox::GetCount() const { return static_cast<int>(SendMessageA(m_hWnd, LB_GETCOUNT, 0, 0)); }

int CCheckListBox::GetCurSel() const { return static_cast<int>(SendMessageA(m_hWnd, LB_GETCURSEL, 0, 0)); }

void CCheckListBox::SetCurSel(int index) const { SendMessageA(m_hWnd, LB_SETCURSEL, index, 0); }

std::string CCheckListBox::GetText(int index) const {
    // Sizes the buffer from the length. For length 5 a 6-byte buffer takes text plus terminator,
    // then resize trims the terminator. A bad index gives an empty string.
    LRESULT length = SendMessageA(m_hWnd, LB_GETTEXTLEN, index, 0);
    if (length == LB_ERR) return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    SendMessageA(m_hWnd, LB_GETTEXT, index, reinterpret_cast<LPARAM>(&text[0]));
    text.resize(static_cast<size_t>(length));
    return text;
}

// A bad index reads as 0 (unticked, enabled) rather than LB_ERR, whose set bits would look like
// both flags.
LPARAM CCheckListBox::State(int index) const {
    LRESULT state = SendMessageA(m_hWnd, LB_GETITEMDATA, index, 0);
    return state == LB_ERR ? 0 : state;
}

// Invalidates only this line, without erasing, so DrawItem repaints it with the new flags.
void CCheckListBox::SetState(int index, LPARAM state) const {
    SendMessageA(m_hWnd, LB_SETITEMDATA, index, state);
    RECT item;
    if (SendMessageA(m_hWnd, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item)) != LB_ERR)
        InvalidateRect(m_hWnd, &item, FALSE);
}

void CCheckListBox::SetCheck(int index, bool checked) const {
    LPARAM state = State(index);
    SetState(index, checked ? (state | kChecked) : (state & ~kChecked));
}

bool CCheckListBox::GetCheck(int index) const { return (State(index) & kChecked) != 0; }

// A disabled line keeps its tick, but Toggle then refuses to change it.
void CCheckListBox::Enable(int index, bool enabled) const {
    LPARAM state = State(index);
    SetState(index, enabled ? (state & ~kDisabled) : (state | kDisabled));
}

bool CCheckListBox::IsEnabled(int index) const { return (State(index) & kDisabled) == 0; }

// GetCurSel's -1 when nothing is selected and disabled lines are ignored. The owner is notified
// synchronously, so it sees the new state.
void CCheckListBox::Toggle(int index) const {
    if (index < 0 || index >= GetCount() || !IsEnabled(index)) return;
    SetCheck(index, !GetCheck(index));
    SendMessageA(GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(m_id, kCheckChange), reinterpret_cast<LPARAM>(m_hWnd));
}

// Static because the list is measured while the dialog is created, before Attach. It only ever
// raises the height: 16 becomes 18, and 20 stays 20.
bool CCheckListBox::MeasureItem(MEASUREITEMSTRUCT* measure, int id) {
    if (measure->CtlType != ODT_LISTBOX || static_cast<int>(measure->CtlID) != id) return false;
    measure->itemHeight = std::max<UINT>(measure->itemHeight, kItemHeight);
    return true;
}

bool CCheckListBox::DrawItem(const DRAWITEMSTRUCT* draw) const {
    if (draw->hwndItem != m_hWnd) return false;
    // itemID -1 is an empty list that has the focus; only the focus rectangle is drawn.
    if (draw->itemID == static_cast<UINT>(-1)) {
        if (draw->itemAction & ODA_FOCUS) DrawFocusRect(draw->hDC, &draw->rcItem);
        return true;
    }
    int index = static_cast<int>(draw->itemID);
    LPARAM state = draw->itemData;
    bool selected = (draw->itemState & ODS_SELECTED) != 0;
    bool enabled = (state & kDisabled) == 0 && IsWindowEnabled(m_hWnd);
    RECT whole = draw->rcItem;
    int height = whole.bottom - whole.top;

    // Check box on the left, on the window colour.
    RECT box = whole;
    // A square as wide as the line is high, the same column ListProc tests clicks against.
    box.right = box.left + height;
    FillRect(draw->hDC, &box, GetSysColorBrush(COLOR_WINDOW));
    // Centres the 13-pixel mark: for height 18 it sits (18-13)/2 = 2 pixels in.
    RECT mark = {box.left + (height - 13) / 2, box.top + (height - 13) / 2, 0, 0};
    mark.right = mark.left + 13;
    mark.bottom = mark.top + 13;
    UINT flags = DFCS_BUTTONCHECK | DFCS_FLAT;
    if (state & kChecked) flags |= DFCS_CHECKED;
    if (!enabled) flags |= DFCS_INACTIVE;
    DrawFrameControl(draw->hDC, &mark, DFC_BUTTON, flags);

    // The text, highlighted when selected, grey when disabled.
    RECT text = whole;
    text.left = box.right;
    FillRect(draw->hDC, &text, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    int oldMode = SetBkMode(draw->hDC, TRANSPARENT);
    COLORREF oldColour = SetTextColor(draw->hDC, GetSysColor(!enabled ? COLOR_GRAYTEXT
                                                            : selected ? COLOR_HIGHLIGHTTEXT
                                                                       : COLOR_WINDOWTEXT));
    // Text comes from the list, because itemData holds the flags.
    std::string line = GetText(index);
    RECT textArea = text;
    textArea.left += 2;
    DrawTextA(draw->hDC, line.c_str(), -1, &textArea, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    SetTextColor(draw->hDC, oldColour);
    SetBkMode(draw->hDC, oldMode);
    // The focus rectangle covers the text part only.
    if (draw->itemState & ODS_FOCUS) DrawFocusRect(draw->hDC, &text);
    return true;
}

// Falls back to DefWindowProc when no object is attached. previous is copied first because
// WM_NCDESTROY clears m_previous.
LRESULT CALLBACK CCheckListBox::ListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<CCheckListBox*>(GetPropA(window, kObjectProperty));
    if (!self) return DefWindowProcA(window, message, wParam, lParam);
    WNDPROC previous = self->m_previous;
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            // The list box handles the click first, so the selection moves before the tick
            // changes.
            LRESULT result = CallWindowProcA(previous, window, message, wParam, lParam);
            // The low word is the index; the high word is nonzero for a point outside the client
            // area.
            LRESULT hit = SendMessageA(window, LB_ITEMFROMPOINT, 0, lParam);
            RECT item;
            int index = LOWORD(hit);
            // Toggles only when the signed x lies inside the square column, e.g. left + 18 for an
            // 18-pixel line. Clicks on the text only select.
            if (!HIWORD(hit) &&
                SendMessageA(window, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item)) != LB_ERR &&
                static_cast<short>(LOWORD(lParam)) < item.left + (item.bottom - item.top))
                self->Toggle(index);
            return result;
        }
        case WM_KEYDOWN:
            if (wParam == VK_SPACE) {
                self->Toggle(self->GetCurSel());
                return 0;
            }
            break;
        case WM_NCDESTROY:
            // Restores the old procedure and clears the members, so the destructor leaves the dead
            // window alone.
            SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
            RemovePropA(window, kObjectProperty);
            self->m_hWnd = nullptr;
            self->m_previous = nullptr;
            return CallWindowProcA(previous, window, message, wParam, lParam);
        default:
            break;
    }
    return CallWindowProcA(previous, window, message, wParam, lParam);
}
