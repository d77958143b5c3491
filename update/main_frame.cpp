/*
 * Creates and paints the full-screen background behind the wizard. Create registers the window
 * class and passes this object to CreateWindowExA as the creation parameter. WindowProc stores
 * that pointer at WM_NCCREATE and routes later messages to the On handlers. OnCreate makes the
 * palette and greys Close, OnPaint fills the client area through Gradient, the palette messages
 * realise the palette again, and OnDestroy frees it. The destructor destroys a window that is
 * still open, so OnDestroy runs before the object goes away.
 */
#include "update/main_frame.h"

#include "common/sp_log.h"
#include "update/gradient.h"

namespace {

const char kClassName[] = "DiruzevaBackground";

}  // namespace

// Paints one row per pixel of area's height, each across paint's left and right edges. Each row
// gets a fresh brush in the colour GradientRowColour gives for that row, and the brush is deleted
// at once, so none is held between rows.
void Gradient(HDC dc, const RECT& paint, const RECT& area, BOOL paletteColors, COLORREF top, COLORREF bottom) {
    const int height = area.bottom - area.top;
    for (int y = 0; y < height; ++y) {
        COLORREF colour = GradientRowColour(top, bottom, y, height);
        if (paletteColors) colour |= 0x02000000;   // palette-relative
        RECT row = {paint.left, y, paint.right, y + 1};
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(dc, &row, brush);
        DeleteObject(brush);
    }
}

// Multiplies bits per pixel by colour planes. A 256-colour screen gives 8 × 1 = 8 and passes,
// while a 16-colour screen gives 4 and fails.
BOOL Is256ColorSupported() {
    HDC screen = GetDC(nullptr);
    int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    ReleaseDC(nullptr, screen);
    return bits > 7;
}

CMainFrame::CMainFrame(const std::string& title, bool silent, HICON icon)
    : m_title(title), m_silent(silent), m_icon(icon) {}

CMainFrame::~CMainFrame() { DestroyWindow(); }

BOOL CMainFrame::Create() {
    TraceScope trace("CMainFrame::Create");
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA type = {};
    type.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    type.lpfnWndProc = WindowProc;
    type.hInstance = instance;
    type.hIcon = m_icon;
    type.hCursor = LoadCursor(nullptr, IDC_ARROW);
    type.lpszClassName = kClassName;
    RegisterClassA(&type);   // already registered by an earlier background of this process: fine
    // Maximised, thin border, system menu, minimise and maximise boxes, no caption bar.
    HWND window = CreateWindowExA(0, kClassName, m_title.c_str(), 0x018B0000, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
    if (!window) return FALSE;
    ShowWindow(window, m_silent ? SW_HIDE : SW_SHOWMAXIMIZED);
    if (!m_silent) UpdateWindow(window);
    return TRUE;
}

void CMainFrame::DestroyWindow() {
    if (m_hWnd) ::DestroyWindow(m_hWnd);
}

int CMainFrame::OnCreate() {
    TraceScope trace("CMainFrame::OnCreate");
    // An empty logical palette, realised on activation like any palette-aware window's.
    struct {
        WORD version;
        WORD count;
        PALETTEENTRY entries[1];
    } logical = {0x300, 1, {{0, 0, 0, 0}}};
    // If CreatePalette fails, m_palette stays null. OnPaint, ApplyPalette and OnDestroy each check
    // for null and skip the palette.
    m_palette = CreatePalette(reinterpret_cast<LOGPALETTE*>(&logical));
    // The Close item (position 6 of the system menu) is greyed: the background is not closed by hand.
    if (HMENU menu = GetSystemMenu(m_hWnd, FALSE)) EnableMenuItem(menu, 6, MF_BYPOSITION | MF_GRAYED);
    return 0;
}

void CMainFrame::OnPaint() {
    TraceScope trace("CMainFrame::OnPaint");
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    // The earlier palette is selected back before EndPaint, so the DC is never left holding
    // m_palette, which OnDestroy deletes.
    HPALETTE previous = m_palette ? SelectPalette(dc, m_palette, FALSE) : nullptr;
    if (m_palette) RealizePalette(dc);
    RECT client;
    GetClientRect(m_hWnd, &client);
    // The whole client rectangle sets the gradient's height, while the invalid rectangle sets the
    // width painted.
    Gradient(dc, paint.rcPaint, client, m_appActive, kColour, kColour);
    if (previous) SelectPalette(dc, previous, FALSE);
    EndPaint(m_hWnd, &paint);
}

void CMainFrame::OnDestroy() {
    TraceScope trace("CMainFrame::OnDestroy");
    if (m_palette) {
        DeleteObject(m_palette);
        m_palette = nullptr;
    }
}

void CMainFrame::OnActivateApp(BOOL active) {
    TraceScope trace("CMainFrame::OnActivateApp");
    // Only stored here; WindowProc then invalidates the window, so OnPaint repaints with the new
    // value.
    m_appActive = active;
}

void CMainFrame::ApplyPalette() {
    TraceScope trace("CMainFrame::ApplyPalette");
    if (!m_palette) return;
    HDC dc = GetDC(m_hWnd);
    HPALETTE previous = SelectPalette(dc, m_palette, FALSE);
    UINT changed = RealizePalette(dc);
    SelectPalette(dc, previous, FALSE);
    ReleaseDC(m_hWnd, dc);
    // RealizePalette returns how many system palette entries changed. Only a nonzero count forces
    // a full repaint with erase.
    if (changed) InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CMainFrame::OnPaletteChanged(HWND changedBy) {
    // A change this window caused is skipped, since realising again would start another change and
    // a loop of palette messages.
    if (changedBy != m_hWnd) ApplyPalette();
}

BOOL CMainFrame::OnQueryNewPalette() {
    ApplyPalette();
    return TRUE;
}

LRESULT CALLBACK CMainFrame::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CMainFrame* self = nullptr;
    // WM_NCCREATE is the first message carrying the pointer given to CreateWindowExA, and storing
    // it lets every later message find the object. Messages that arrive before it find no pointer
    // and go to DefWindowProcA.
    if (message == WM_NCCREATE) {
        self = static_cast<CMainFrame*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->m_hWnd = window;
    } else {
        self = reinterpret_cast<CMainFrame*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    }
    if (!self) return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
        case WM_CREATE:
            return self->OnCreate();
        case WM_PAINT:
            self->OnPaint();
            return 0;
        case WM_ERASEBKGND:
            return 1;   // OnPaint covers everything
        case WM_ACTIVATEAPP:
            self->OnActivateApp(static_cast<BOOL>(wParam));
            InvalidateRect(window, nullptr, FALSE);
            break;
        case WM_PALETTECHANGED:
            self->OnPaletteChanged(reinterpret_cast<HWND>(wParam));
            break;
        case WM_QUERYNEWPALETTE:
            return self->OnQueryNewPalette();
        case WM_CLOSE:
            return 0;   // Close is greyed; Alt+F4 does nothing either
        case WM_DESTROY:
            self->OnDestroy();
            break;
        case WM_NCDESTROY:
            // WM_NCDESTROY is the window's last message. Clearing the pointer and m_hWnd keeps a
            // later DestroyWindow call, such as the destructor's, from touching a handle that is
            // gone.
            SetWindowLongPtrA(window, GWLP_USERDATA, 0);
            self->m_hWnd = nullptr;
            break;
        default:
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
