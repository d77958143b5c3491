// The background window behind the wizard and its painting routine.
#include "update/main_frame.h"

#include <gtest/gtest.h>

namespace {

// The text is cut to 255 characters and comes back empty if the call fails, because the buffer
// starts zeroed.
std::string WindowTitle(HWND window) {
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// With the second argument false the frame is shown at once; SilentRunKeepsItHidden shows that
// true keeps it hidden.
TEST(MainFrame, CoversTheScreenWithCloseGreyed) {
    CMainFrame frame("Lumora SP2", false, nullptr);
    ASSERT_TRUE(frame.Create());
    HWND window = frame.GetSafeHwnd();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(IsZoomed(window));
    EXPECT_EQ(WindowTitle(window), "Lumora SP2");
    HMENU menu = GetSystemMenu(window, FALSE);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);
    // The window must survive WM_CLOSE, in line with the greyed Close item.
    SendMessageA(window, WM_CLOSE, 0, 0);   // not closed by hand
    EXPECT_TRUE(IsWindow(window));

    // The application's activation decides palette-relative or plain colours.
    SendMessageA(window, WM_ACTIVATEAPP, TRUE, 0);
    EXPECT_TRUE(frame.IsApplicationActive());
    SendMessageA(window, WM_ACTIVATEAPP, FALSE, 0);
    EXPECT_FALSE(frame.IsApplicationActive());

    // After DestroyWindow the handle is invalid, and GetSafeHwnd returns null rather than the
    // stale handle.
    frame.DestroyWindow();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(frame.GetSafeHwnd(), nullptr);
}

TEST(MainFrame, SilentRunKeepsItHidden) {
    CMainFrame frame("Lumora SP2", true, nullptr);
    ASSERT_TRUE(frame.Create());
    EXPECT_FALSE(IsWindowVisible(frame.GetSafeHwnd()));
}

// Paints into a true-colour bitmap and reads the rows back.
TEST(MainFrame, GradientFillsEachRowAcrossThePaintedColumns) {
    // A negative height makes row 0 the top row, so pixels[y * width + x] is row y counted from
    // the top.
    const int width = 8, height = 4;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;   // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    auto* pixels = static_cast<uint32_t*>(bits);
    // Columns outside the painted rectangle must still hold this marker afterwards.
    for (int i = 0; i < width * height; ++i) pixels[i] = 0x123456;   // untouched marker

    // In a 32-bit DIB both colour modes must produce identical pixels.
    for (BOOL paletteColours : {FALSE, TRUE}) {
        SCOPED_TRACE(paletteColours ? "palette-relative" : "plain");
        // Only columns 2 to 5 are painted, but the colour steps follow the full area's height.
        const RECT paint = {2, 0, 6, height}, area = {0, 0, width, height};
        // Black at the top to blue-green 0x00FF80 (as COLORREF: red 0, green 255, blue 128).
        Gradient(dc, paint, area, paletteColours, RGB(0, 0, 0), RGB(0, 255, 128));
        // GDI may batch drawing, so it is flushed before the bits are read directly.
        GdiFlush();
        for (int y = 0; y < height; ++y) {
            // DIB pixels are 0x00RRGGBB.
            const uint32_t expected = (255u * y / height) << 8 | (128u * y / height);
            for (int x = 0; x < width; ++x) {
                // The top byte of a 32-bit DIB pixel is not part of the colour, so it is masked
                // off.
                uint32_t pixel = pixels[y * width + x] & 0xFFFFFF;
                if (x >= paint.left && x < paint.right)
                    EXPECT_EQ(pixel, expected) << "row " << y << " column " << x;
                else
                    EXPECT_EQ(pixel, 0x123456u) << "row " << y << " column " << x;
            }
        }
    }
    // The original bitmap is selected back in so that ours is no longer selected when it is
    // deleted.
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

}  // namespace
