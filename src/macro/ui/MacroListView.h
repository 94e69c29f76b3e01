#pragma once

#include <QAbstractScrollArea>
#include <QImage>

#include <cstdint>
#include <functional>

namespace kt57::gui {

// The selection tint of the macro window's lists: each channel c becomes (c × 172 + 84 × t) / 256
// with t = 166 (red), 202 (green), 240 (blue).
QRgb TintSelected(QRgb colour);
void TintImage(QImage& image);

// An owner-drawn list with fixed row height for the macro window (the name list and the step
// list). It keeps no entries of its own: rows are drawn and answered from the model through the
// callbacks, and the vertical scroll bar's value is the model's top row. Each row is composed
// off-screen on a copy of the skin background under the list, tinted when selected, copied to the
// list, and the focused row gets a focus rectangle.
class MacroListView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    struct Callbacks {
        std::function<void(QPainter&, int row, const QRect& rowRect)> drawRow;
        std::function<bool(int row)> isSelected;
        std::function<bool(int row)> isFocused;
        // A mouse press (button Qt::LeftButton / Qt::RightButton) on a row, −1 below the rows.
        std::function<void(int row, Qt::MouseButton button, Qt::KeyboardModifiers mods)> pressed;
        std::function<void(int row)> doubleClicked;
        std::function<void(int topRow)> scrolled;
        // A key press while the list has the focus; true when the model took it. Keys it does
        // not take (and every key without this callback) get the scroll area's own handling.
        std::function<bool(int key, Qt::KeyboardModifiers mods)> keyPressed;
    };

    explicit MacroListView(QWidget* parent = nullptr);

    void SetCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }
    // The skin picture under the list (the list's size); rows are drawn on copies of it.
    void SetBackground(const QImage& background) { background_ = background; }
    void SetRowHeight(int height);
    int RowHeight() const { return rowHeight_; }
    // Row count and top row from the model; redraws.
    void Sync(int rowCount, int topRow);
    int RowCount() const { return rowCount_; }
    int TopRow() const;
    int VisibleRows() const;
    int RowAt(QPoint viewportPos) const;
    QRect RowRect(int row) const;  // in viewport coordinates

    // The picture of the list as it is drawn now (for tests and the screenshot tour).
    QImage Render();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void UpdateRange();
    void PaintRows(QPainter& painter);

    Callbacks callbacks_;
    QImage background_;
    int rowHeight_ = 16;
    int rowCount_ = 0;
    bool syncing_ = false;
};

}  // namespace kt57::gui
