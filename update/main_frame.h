#pragma once
// The full-screen background behind the wizard: a window without caption bar, titled with the product
// title, painted in one solid colour (through the gradient routine), with the Close item of its system
// menu greyed. Hidden in silent runs.
#include <windows.h>

#include <string>

// Fills `area`'s rows that meet `paint` from `top` to `bottom` colour; palette-relative colours when
// paletteColors is set.
void Gradient(HDC dc, const RECT& paint, const RECT& area, BOOL paletteColors, COLORREF top, COLORREF bottom);
// The screen shows more than 7 bits per pixel.
BOOL Is256ColorSupported();

class CMainFrame {
public:
    // The background's colour: red 0, green 128, blue 128.
    static constexpr COLORREF kColour = 0x808000;

    CMainFrame(const std::string& title, bool silent, HICON icon);
    ~CMainFrame();
    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;

    // Registers the class and creates the window, shown maximised (hidden in a silent run).
    BOOL Create();
    void DestroyWindow();
    HWND GetSafeHwnd() const { return m_hWnd; }
    BOOL IsApplicationActive() const { return m_appActive; }

protected:
    int OnCreate();
    void OnPaint();
    void OnDestroy();
    void OnActivateApp(BOOL active);
    void OnPaletteChanged(HWND changedBy);
    BOOL OnQueryNewPalette();
    void ApplyPalette();

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    std::string m_title;
    bool m_silent;
    HICON m_icon;
    HWND m_hWnd = nullptr;
    HPALETTE m_palette = nullptr;
    BOOL m_appActive = FALSE;
};
