/*
 * Draws a scrolling list of equal-height rows whose content comes from callbacks, and turns mouse,
 * key and wheel input into row numbers or scroll steps. The vertical scroll bar holds the top row,
 * and painting, hit testing and row rectangles read it from there. Sync brings in the row count
 * and top row from the model, while scrolling by the user goes back out through the scrolled
 * callback. The syncing_ flag keeps the two directions apart.
 */
#include "macro/ui/MacroListView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QWheelEvent>

#include <algorithm>

namespace kt57::gui {

// The weights 172 and 84 add up to 256, so a result stays within 0 to 255. Black becomes (54, 66,
// 78) and white (225, 237, 250).
QRgb TintSelected(QRgb colour) {
    auto mix = [](int c, int t) { return (c * 172 + 84 * t) / 256; };
    return qRgb(mix(qRed(colour), 166), mix(qGreen(colour), 202), mix(qBlue(colour), 240));
}

// Works in place; the conversion comes first because the loop reads each pixel as one 32-bit QRgb.
void TintImage(QImage& image) {
    if (image.format() != QImage::Format_RGB32) image = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) line[x] = TintSelected(line[x]);
    }
}

MacroListView::MacroListView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(1);
    // Each change of the value repaints, but the model hears of it only when it did not come from
    // Sync or UpdateRange.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        viewport()->update();
        if (!syncing_ && callbacks_.scrolled) callbacks_.scrolled(value);
    });
}

void MacroListView::SetRowHeight(int height) {
    // A height of zero or less falls back to 16, since rowHeight_ is a divisor in the range, page
    // and hit-test sums.
    rowHeight_ = height > 0 ? height : 16;
    UpdateRange();
    viewport()->update();
}

int MacroListView::TopRow() const {
    return verticalScrollBar()->value();
}

int MacroListView::VisibleRows() const {
    return std::max(1, viewport()->height() / rowHeight_);
}

// The last top row leaves one full page: 20 rows of 16 in a height of 100 give 6 full rows and a
// range of 0 to 14. Qt may pull the value into a smaller range here, which syncing_ keeps from
// being reported as scrolling.
void MacroListView::UpdateRange() {
    syncing_ = true;
    const int full = viewport()->height() / rowHeight_;
    verticalScrollBar()->setRange(0, std::max(0, rowCount_ - std::max(1, full)));
    verticalScrollBar()->setPageStep(std::max(1, full));
    syncing_ = false;
}

void MacroListView::Sync(int rowCount, int topRow) {
    rowCount_ = std::max(0, rowCount);
    UpdateRange();
    // UpdateRange has cleared the flag, so it is set again. The range must be set before the
    // value, because setValue clamps to it.
    syncing_ = true;
    verticalScrollBar()->setValue(topRow);
    syncing_ = false;
    viewport()->update();
}

int MacroListView::RowAt(QPoint p) const {
    // Without this check, integer division would round a small negative y to 0 and report the top
    // row.
    if (p.y() < 0) return -1;
    const int row = TopRow() + p.y() / rowHeight_;
    return row < rowCount_ ? row : -1;
}

QRect MacroListView::RowRect(int row) const {
    return QRect(0, (row - TopRow()) * rowHeight_, viewport()->width(), rowHeight_);
}

void MacroListView::PaintRows(QPainter& painter) {
    const QSize size = viewport()->size();
    if (!background_.isNull()) {
        painter.drawImage(0, 0, background_);
    } else {
        painter.fillRect(QRect(QPoint(0, 0), size), palette().base());
    }
    const int top = TopRow();
    for (int row = top; row < rowCount_; ++row) {
        const QRect target = RowRect(row);
        // Stops at the first row that starts below the viewport; a row cut off by the bottom edge
        // is still drawn.
        if (target.top() >= size.height()) break;
        // Rows are drawn at the background's scale (a high-DPI skin's is 2).
        const int k =
            background_.isNull() ? 1 : std::max(1, qRound(background_.devicePixelRatio()));
        const QSize pixels = target.size() * k;
        QImage buffer(pixels, QImage::Format_RGB32);
        if (!background_.isNull()) {
            buffer = background_.copy(QRect(target.topLeft() * k, pixels))
                         .convertToFormat(QImage::Format_RGB32);
            if (buffer.size() != pixels) {
                QImage sized(pixels, QImage::Format_RGB32);
                sized.fill(Qt::black);
                QPainter fill(&sized);
                fill.drawImage(0, 0, buffer);
                buffer = sized;
            }
        } else {
            buffer.fill(palette().base().color());
        }
        // From here a painter on the buffer works in logical units, so drawRow gets the same
        // rectangle at each scale. It starts at (0, 0), not at the row's place in the list.
        buffer.setDevicePixelRatio(k);
        {
            // The inner block ends this painter before TintImage changes the buffer's pixels.
            QPainter rowPainter(&buffer);
            rowPainter.setFont(font());
            rowPainter.setBrush(Qt::NoBrush);
            rowPainter.setPen(palette().text().color());
            if (callbacks_.drawRow) {
                callbacks_.drawRow(rowPainter, row, QRect(QPoint(0, 0), target.size()));
            }
        }
        if (callbacks_.isSelected && callbacks_.isSelected(row)) TintImage(buffer);
        painter.drawImage(target.topLeft(), buffer);
        if (callbacks_.isFocused && callbacks_.isFocused(row)) {
            // Drawn on the list after the row is copied, so the selection tint does not touch it.
            // A one-pixel outline reaches one pixel past its rectangle, hence the smaller size.
            QPen pen(palette().text().color(), 1, Qt::DotLine);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(target.adjusted(0, 0, -1, -1));
        }
    }
}

void MacroListView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    PaintRows(painter);
}

QImage MacroListView::Render() {
    QImage image(viewport()->size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    PaintRows(painter);
    return image;
}

void MacroListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) return;
    // Focus is taken before the callback, so a callback that moves the focus elsewhere has the
    // last word.
    setFocus(Qt::MouseFocusReason);
    if (callbacks_.pressed) {
        callbacks_.pressed(RowAt(event->position().toPoint()), event->button(), event->modifiers());
    }
}

void MacroListView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int row = RowAt(event->position().toPoint());
    if (callbacks_.doubleClicked) callbacks_.doubleClicked(row);
}

void MacroListView::keyPressEvent(QKeyEvent* event) {
    if (callbacks_.keyPressed && callbacks_.keyPressed(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void MacroListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateRange();
}

void MacroListView::wheelEvent(QWheelEvent* event) {
    // Qt reports 120 per notch of a usual wheel, and one notch moves three rows: from top row 10,
    // one notch up gives 7. The scroll bar clamps at both ends.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0) verticalScrollBar()->setValue(TopRow() - steps * 3);
    event->accept();
}

}  // namespace kt57::gui
