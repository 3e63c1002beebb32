#pragma once

#include <QAbstractButton>
#include <QList>
#include <QStringList>
#include <QWidget>

namespace wendrel::gui {

// A Material segmented button for a single choice: text segments of equal width
// in one outlined stadium, the selected one filled and marked with a check. One
// segment is selected at all times: choosing the selected one again changes
// nothing, so the selection can never become empty.
//
// Each segment is a child button (objectName "segment-<index>", accessible name
// its text) that takes the focus on its own; Left and Right move between them,
// Space, Return and Enter choose.
class SegmentedButton : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedButton(QWidget* parent = nullptr);

    QStringList segments() const { return m_texts; }
    // Replaces the segments; the selection is kept when still valid, else 0.
    void setSegments(const QStringList& texts);
    int selected() const { return m_selected; }
    // Programmatic: emits nothing. An index outside the segments is ignored.
    void setSelected(int index);

    QAbstractButton* segment(int index) const;
    int count() const { return static_cast<int>(m_segments.size()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user chose another segment.
    void selectionChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void choose(int index);
    void layoutSegments();
    void focusSegment(int index);
    int segmentWidth() const;

    QStringList m_texts;
    QList<QAbstractButton*> m_segments;
    int m_selected = -1;

    friend class Segment;
};

} // namespace wendrel::gui
