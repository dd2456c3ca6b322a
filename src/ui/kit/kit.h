#pragma once
// The toolkit layer: panels, sized text, cards, hover animation, spinner, hyperlink,
// painters, scroll areas and frames on demand, written once on Dear ImGui 1.86.
//
// Everything here runs on the UI thread between ImGui::NewFrame and ImGui::Render, on the
// current ImGui context. Per-context state (panel widths, animations, fonts, scroll-area
// heights, frame requests) is kept by the layer and dropped by shutdown().
//
// Text drawn through this layer records code points the font atlas lacks; the atlas grows
// before the next frame (prepare_fonts). Text drawn with plain ImGui calls does not.
//
// Panels see only the layer's own types (points, colours, painters, widget ids); ImGui's
// stay inside src/ui/kit, where kit_imgui.h converts between the two. The hooks that only
// tests and benchmarks use (the item record, the atlas figures) are in kit_testing.h.
//
// Index of this file (and the source file that holds each part):
// [SECTION] Points, colours, ids, painters and textures (header only)
// [SECTION] Text styles and colours (kit_look.cpp)
// [SECTION] Responses and id scopes (kit_widgets.cpp)
// [SECTION] Labels, buttons and links (kit_widgets.cpp)
// [SECTION] Input widgets, keyboard and pointer (kit_input.cpp)
// [SECTION] Layout: spacing, the cursor, the grid and regions (kit_layout.cpp)
// [SECTION] Rows and right-to-left regions (kit_rows.cpp)
// [SECTION] Measuring text (kit_text.cpp)
// [SECTION] Painting (kit_paint.cpp)
// [SECTION] Animation (kit_state.cpp)
// [SECTION] Panels and floating windows (kit_panels.cpp)
// [SECTION] Frames (kit_state.cpp, kit_fonts.cpp, native_runner.cpp)
// [SECTION] Fonts and look (kit_fonts.cpp, kit_look.cpp)

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"

namespace trelvo::kit {

// [SECTION] Points, colours, ids, painters and textures

// A point or a size in screen points; y grows downwards.
struct Vec2 {
    float x = 0.f, y = 0.f;

    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
    bool operator==(const Vec2&) const = default;
};

struct Color {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

inline constexpr Color rgb(uint8_t r, uint8_t g, uint8_t b) {
    return Color{r, g, b, 255};
}

// A widget's identity: its id hashed with the id scopes around it.
using WidgetId = uint32_t;

namespace detail {
struct PainterAccess;
}

// Where painting goes: the draw list of a window, a panel or the tooltip layer. Panels get
// one from painter() or tooltip_layer_painter() and hand it to the paint_* calls; it is
// valid for the frame it was taken in.
class Painter {
  public:
    Painter() = default;

  private:
    friend struct detail::PainterAccess;
    void* list_ = nullptr;  // the draw list; only the layer's own files look inside
};

// A texture of the renderer (0: none).
struct Texture {
    uintptr_t id = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// [SECTION] Text styles and colours

enum class TextStyle { Body, Small, Heading, Button };

// Sizes of the text styles, in points.
inline constexpr float kBodySize = 14.f;
inline constexpr float kSmallSize = 10.f;
inline constexpr float kHeadingSize = 20.f;
inline constexpr float kButtonSize = 14.f;

// Text with a look. An explicit colour wins over strong and weak.
struct RichText {
    std::string_view text;
    TextStyle style = TextStyle::Body;
    float size = 0.f;  // 0: the style's size
    std::optional<Color> color;
    bool strong = false;  // emphasised text colour
    bool weak = false;    // dimmed text colour

    RichText() = default;
    RichText(std::string_view t) : text(t) {}    // NOLINT: plain text converts
    RichText(const char* t) : text(t) {}         // NOLINT
    RichText(const std::string& t) : text(t) {}  // NOLINT
    RichText& sized(float s) {
        size = s;
        return *this;
    }
    RichText& colored(Color c) {
        color = c;
        return *this;
    }
    RichText& as(TextStyle s) {
        style = s;
        return *this;
    }
    RichText& make_strong() {
        strong = true;
        return *this;
    }
    RichText& make_weak() {
        weak = true;
        return *this;
    }
    float resolved_size() const;
    Color resolved_color() const;
};

// Colours of the current look, derived from the style's text and window colours.
Color text_color();
Color strong_text_color();
Color weak_text_color();
Color hyperlink_color();

// [SECTION] Responses and id scopes

// What the pointer did to an allocated region this frame.
struct Response {
    WidgetId id = 0;
    Vec2 min, max;                   // screen rectangle
    bool hovered = false;            // pointer over it and no other window above
    bool clicked = false;            // primary click released on it, or keyboard activation
    bool secondary_clicked = false;  // secondary button released on it
    bool dragged = false;            // held with the primary button and moved this frame
    Vec2 drag_delta;                 // pointer movement of this frame while dragged

    Vec2 size() const { return Vec2(max.x - min.x, max.y - min.y); }
    Vec2 center() const { return Vec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
};

// An id scope: widgets made while it lives get identities local to it (a row, a tile, an
// image), so the same widget id can repeat once per scope.
class IdScope {
  public:
    explicit IdScope(std::string_view id);
    explicit IdScope(size_t index);
    ~IdScope();
    IdScope(const IdScope&) = delete;
    IdScope& operator=(const IdScope&) = delete;
};

// [SECTION] Labels, buttons and links

// Takes exactly `size` at the cursor, sensing clicks and drags.
Response allocate(std::string_view id, Vec2 size);

void label(const RichText& text);
void label_wrapped(const RichText& text);  // wraps at the region's right edge

// A wrapped label that wraps at most `max_width` points right of the cursor, also in
// windows that size themselves to their content. Lines break after spaces and around
// Chinese characters (ImGui's own wrapping breaks only at spaces).
void label_wrapped_within(const RichText& text, float max_width);

void heading(std::string_view text);

// A button in the default look; its text may carry its own style. The response's clicked
// is the primary click. `id` is the widget's identity within the current id scope; the
// visible text never is, so two buttons with one label do not collide.
Response button(std::string_view id, const RichText& text, Vec2 min_size = Vec2(0, 0));

// A button with its own fill, an optional 1-point outline and the text's own look (no
// colour given: the strong text colour).
Response filled_button(std::string_view id, const RichText& text, Color fill,
                       std::optional<Color> outline, Vec2 min_size = Vec2(0, 0));

// Opens `url` through the layer's own request (take_open_url_request) on a click, marked
// for a new tab when a modifier is held or on a middle click; the full URL is the tooltip;
// underlined and a hand pointer while hovered.
Response hyperlink_to(std::string_view id, const RichText& text, const std::string& url);

// Tooltip shown while the last item is hovered.
void hover_text(std::string_view text);

// The spinner: an arc that turns. While drawn it keeps frames coming. size 0: the
// interactive height.
void spinner(float size = 0.f);

// [SECTION] Input widgets, keyboard and pointer

// What an input widget did this frame.
struct InputResponse {
    Response item;
    bool changed = false;        // the user changed the value this frame
    bool has_focus = false;      // it holds the keyboard focus after this frame's input
    bool enter_pressed = false;  // Enter came while it had the focus, even if Enter ended it
};

// A label drawn as selected or not, like a tab; clicked on a primary click.
Response selectable_label(std::string_view id, bool selected, const RichText& text);

// A single-line text box `width` wide editing `text`, showing `hint` while it is empty.
// With `request_focus` the box asks for the keyboard focus, which it has from the next
// frame on. An Enter ends no editing: the box keeps the focus for the next Enter.
InputResponse text_box(std::string_view id, std::string& text, std::string_view hint, float width,
                       bool request_focus);
// A check box with its text; changed when the user toggled it.
InputResponse check_box(std::string_view id, bool& value, const RichText& text);

// Keyboard state of this frame. A key counts as pressed on its press and on the automatic
// repeats while it is held.
enum class Key { Enter, F };
bool key_pressed(Key key);
bool ctrl_held();

// This frame's vertical wheel amount in points, whatever the pointer is over: one wheel
// line is 50 points, positive upwards. 0 while Shift (the wheel scrolls sideways) or Ctrl
// (the wheel zooms) is held.
inline constexpr float kWheelLinePoints = 50.f;
float wheel_points();

// The pointer's position this frame, when it is over the window.
std::optional<Vec2> pointer_position();

// Whether the pointer is over the visible part of the rectangle and no window above the
// current one covers it.
bool pointer_over_visible(Vec2 min, Vec2 max);

// Where the pointer was when the secondary button was released this frame, if it was.
std::optional<Vec2> secondary_release_position();

// [SECTION] Layout: spacing, the cursor, the grid and regions

// Moves the layout on by exactly `points` (down, or right in a horizontal layout): nothing of
// the item spacing is added to it.
void add_space(float points);

// A horizontal line with `spacing` points in all (vertical when in a row: see same_line).
void separator(float spacing = 6.f);
void vertical_separator(float spacing = 6.f);
void same_line(float spacing = -1.f);

// Lines up the text of plain labels on the current line with the text of framed widgets
// (boxes, buttons), for rows that mix them.
void align_text_to_widgets();

// The room left in the current region.
Vec2 available_size();

// The layout cursor in screen points, and the width left to its right in the region.
Vec2 cursor_screen_pos();
float available_width();
// The vertical gap the layout leaves after each item.
float item_spacing_y();

// Takes `size` at the cursor without sensing anything; returns its top-left.
Vec2 reserve(Vec2 size);

// The part of the screen the current region shows (its clip rectangle).
void visible_rect(Vec2* min, Vec2* max);

// The height of a default button, spinner or vertical separator at the current font.
float frame_height();

// The size of the whole window area (the native window's inner size) this frame.
Vec2 window_area_size();

// The whole screen (window) rectangle.
Vec2 screen_min();
Vec2 screen_max();

// Cells laid out in rows: each column is as wide as its widest cell so far (kept for the
// run under `id`), cells stand `spacing` apart. Call cell() before each cell's widgets and
// end_row() after a row's last cell.
class Grid {
  public:
    Grid(std::string_view id, int columns, Vec2 spacing);
    ~Grid();
    Grid(const Grid&) = delete;
    Grid& operator=(const Grid&) = delete;
    void cell();
    void end_row();

  private:
    void close_cell();
    Vec2 spacing_;
    Vec2 origin_;             // top-left of the grid
    float row_top_ = 0.f;     // top of the current row
    float row_bottom_ = 0.f;  // bottom of the tallest cell of the current row
    int column_ = -1;         // current cell's column; -1 before the row's first cell
    bool cell_open_ = false;
    WidgetId key_ = 0;           // where the layer keeps the column widths between frames
    std::vector<float> widths_;  // widest cell per column
};

// A vertical scroll area at most `max_height` high (<= 0: all of the available height),
// shrinking to its content when the content is smaller. `body` draws the content.
void vertical_scroll_area(std::string_view id, float max_height, const std::function<void()>& body);
// The width the body of the scroll area `id`, opened next at this place, lays its content
// out in: the available width, less the scroll bar and its gap while the area shows its
// bar. Content that fills it ends at the same x with or without a bar.
float scroll_area_width(std::string_view id);
// Inside a scroll area: bring a screen rectangle into view, centred vertically.
void scroll_to_rect_centered(Vec2 min, Vec2 max);

// A region of `size` at the cursor that neither scrolls nor shows a scroll bar: what does
// not fit is cut off.
void unscrolled_region(std::string_view id, Vec2 size, const std::function<void()>& body);

// [SECTION] Rows and right-to-left regions

// One horizontal row that never wraps; items placed with the row_* calls below are centred
// vertically on the row's height: its tallest item as of the last frame, at least
// `min_height`.
void centered_row(std::string_view id, const std::function<void()>& body, float min_height = 0.f);
// A child region covering the rest of the current row; row_* items added in it run from
// its right edge leftwards, the first one at the right edge. The row counts what the
// items used.
void right_to_left_region(std::string_view id, const std::function<void()>& body);
// Row items: as label, button and add_space, placed by the enclosing row or region. Row
// labels are recorded too, with the id "label".
void row_label(const RichText& text);
Response row_button(std::string_view id, const RichText& text, Vec2 min_size = Vec2(0, 0));
void row_space(float points);
// The width row_button gives a button with this text.
float row_button_width(const RichText& text, Vec2 min_size = Vec2(0, 0));
// The width the next row item can take inside the row's region when an item `after`
// points wide is still to follow it; 0 when nothing is left.
float row_room(float after = 0.f);
// Any other single item in a left-to-right row: call right before drawing an item
// `item_height` high (`extra_space` on top of the usual gap before it).
void row_item(float item_height, float extra_space = 0.f);

// [SECTION] Measuring text

// Size of one line of text in the proportional font at `size` points.
Vec2 text_size(std::string_view text, float size);

// One row of wrapped text: a byte range of the text and its width in points.
struct TextRow {
    size_t begin = 0, end = 0;
    float width = 0.f;
};

// Height of one text row in the proportional font at `size` points.
float line_height(float size);

// The rows of `text` wrapped at `wrap_width` (line feeds break too); at least one row.
std::vector<TextRow> wrap_text_rows(std::string_view text, float size, float wrap_width);
// Height of `text` wrapped at `wrap_width`: its rows times the line height.
float wrapped_text_height(std::string_view text, float size, float wrap_width);

// The text with line feeds put in where it wraps at `max_width` points in the proportional
// font at `size`: after spaces, slashes and backslashes and around Chinese characters.
std::string wrap_text(std::string_view text, float size, float max_width);

// `text` as it fits on one line of `max_width`: whole, or cut and ended with "…".
std::string elide_to_width(std::string_view text, float size, float max_width);

// Grows whenever the font atlas is rebuilt; measured text is valid for one value.
uint64_t text_layout_generation();

// [SECTION] Painting

// The painter of the current window or panel.
Painter painter();
// A painter above every panel and window (the tooltip layer), clipped to the screen.
Painter tooltip_layer_painter(std::string_view id);

enum class Anchor { LeftTop, LeftCenter, CenterCenter, RightCenter, CenterTop };

// Paints one line of text at `pos` by `anchor`; returns the painted rectangle's min.
Vec2 paint_text(Painter painter, Vec2 pos, Anchor anchor, std::string_view text, float size,
                Color color);

// Paints `text` wrapped at `wrap_width` with its top-left at `pos`; a background fills
// the extent of each row's glyphs. Returns the painted height.
float paint_wrapped_text(Painter painter, Vec2 pos, std::string_view text, float size,
                         float wrap_width, Color color, std::optional<Color> background = {});

void paint_rect_filled(Painter painter, Vec2 min, Vec2 max, float radius, Color fill);
void paint_rect_stroke(Painter painter, Vec2 min, Vec2 max, float radius, float width,
                       Color stroke);

// A rounded card: fill, then a stroke of `stroke_width` (0 for none).
void paint_card(Painter painter, Vec2 min, Vec2 max, float radius, Color fill, float stroke_width,
                Color stroke);

// A straight line of `width` points.
void paint_line(Painter painter, Vec2 from, Vec2 to, float width, Color color);

// Paints the whole texture stretched over the rectangle, untinted.
void paint_image(Painter painter, const Texture& texture, Vec2 min, Vec2 max);

// Paints a texture over [min, max] on the tooltip layer, white tint, without taking the
// pointer or any layout room. Recorded as an item labelled `id`.
void tooltip_layer_image(std::string_view id, const Texture& texture, Vec2 min, Vec2 max);

// Restricts a painter to the intersection of its clip and a rectangle while it lives.
class ClipScope {
  public:
    ClipScope(Painter painter, Vec2 min, Vec2 max);
    ~ClipScope();
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

  private:
    Painter painter_;
};

// Records a region painted by the caller (a card) under its visible text, like a button.
void record_painted_item(std::string_view label, const Response& region);

// [SECTION] Animation

// The time a bool animation takes from 0 to 1, in seconds.
inline constexpr float kAnimationTime = 1.f / 12.f;

// Moves from 0 to 1 over kAnimationTime while `value` is true and back while false,
// keyed by `id`. Asks for frames while it moves. The first call for an id starts at the
// target.
float animate_bool(WidgetId id, bool value);

// [SECTION] Panels and floating windows

// Panels take their strips, in call order, from what the earlier panels left of the
// window: top and bottom span the remaining width, left the remaining height, central
// the rest.
void top_panel(std::string_view id, const std::function<void()>& body);
// Resizable by dragging its right edge; the width is kept for the run under `id`.
void left_panel(std::string_view id, float default_width, const std::function<void()>& body);
void bottom_panel(std::string_view id, const std::function<void()>& body);
void central_panel(const std::function<void()>& body);

// Current width of a left panel (its default before it was first shown).
float panel_width(std::string_view id, float default_width);

struct WindowOptions {
    std::string title;      // shown in the title bar
    std::string id_source;  // the window's identity; the title when empty
    bool* open = nullptr;   // a close box when set; false after a close
    bool collapsible = true;
    bool resizable = true;
    bool movable = true;
    bool anchor_center = false;      // pinned at the screen centre
    std::optional<Vec2> fixed_size;  // the user cannot resize it
};

// Shows a window above the panels while `open` (when given) is true.
void floating_window(const WindowOptions& options, const std::function<void()>& body);

// Keeps a floating window of `size` inside the window area: call right before
// floating_window with the same options. A window as large as the area sits at its corner.
void keep_next_window_inside(const WindowOptions& options, Vec2 size);

// [SECTION] Frames

// Starts the layer's part of a frame: the panels' remaining rectangle becomes the whole
// window, per-frame outputs are cleared. Call right after ImGui::NewFrame.
void begin_frame();
// Asks for another frame soon (spinners, animations, a grown atlas).
void request_frame();
// Whether anything asked for a frame since the last begin_frame.
bool frame_requested();
// Asks the run loop to close the window after this frame, as the window's close button
// does; nothing without a window (headless frames).
void request_close();
// Whether this frame's text all had its glyphs in the atlas. When not, the run loop
// rebuilds the atlas (prepare_fonts) and draws the frame again before showing it.
bool frame_complete();
// Tells the layer that the page on screen was replaced: glyphs drawn two pages ago may
// leave a full atlas, and the memory of the old page is given back after the frame.
void page_replaced();
// Whether memory was freed in bulk since the last call (a page replaced, an atlas
// rebuilt); the run loop then gives it back to the system after the frame.
bool take_memory_trim_request();

// A link's request to open a URL, taken by the run loop after the frame.
struct OpenUrlRequest {
    std::string url;
    bool new_tab = false;
};
std::optional<OpenUrlRequest> take_open_url_request();

// Drops the layer's state of the current context. Call before ImGui::DestroyContext.
void shutdown();

// [SECTION] Fonts and look

// Pixels per point: the window's content scale (the Windows display scale, Xft.dpi on
// Linux). Every size the layer is given is in points; the run loop draws a point as this
// many pixels, and fonts are baked at their size in pixels so that text stays sharp.
// 1 until the run loop sets it; a change rebakes the atlas before the next frame.
void set_display_scale(float pixels_per_point);
float display_scale();

// Loads the first readable file of each candidate list (CJK, then emoji) and sets up the
// proportional family as cjk, default, emoji. Each file is read once per process and kept
// for atlas rebuilds.
void install_fonts();
// Starts reading the candidate files on a background thread, so that install_fonts finds
// them ready. Optional; call at program start, before the window is made.
void preload_fonts();
// The look adjustments on the current style.
void apply_look();
// Adds code points to the atlas's wish list (fixed texts of the program).
void seed_text(std::string_view text);
// Text the user types is also shown at `size` points (a caption repeating a query): every
// character drawn on the page is baked at that size too, so typing one of them needs no
// atlas rebuild. Text boxes count their own size. Kept for the run; call before typing.
void typed_text_shown_at(float size);

// Rebuilds the font atlas when text asked for code points it lacks. Call before
// ImGui::NewFrame; returns true when the atlas changed (the renderer must upload it again).
bool prepare_fonts();
// Frees ImGui's copy of the atlas pixels once the renderer has uploaded them; the atlas
// stays built.
void fonts_uploaded();
// A rectangle of the font texture whose pixels changed in place: a few glyphs were added
// to the built atlas without a rebuild. Unmultiplied RGBA, `width` × `height`.
struct AtlasPatch {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint8_t> rgba;
};
// The patches of the last prepare_fonts, for the renderer to upload into the texture it
// holds (a rebuild that prepare_fonts reports has none). Untaken patches are dropped by
// the next prepare_fonts.
std::vector<AtlasPatch> take_atlas_patches();

}  // namespace trelvo::kit
