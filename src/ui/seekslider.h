#pragma once
// The seek bar: a slider that reports every mouse press and release on any
// part of it (groove or handle, any button), after the slider itself has
// handled the event, so a release reads the slider's final value. Until a
// track has been loaded its range is a placeholder with no length behind it
// (what screen readers are told, see readerinterfaces.h). UI thread.
#include <QSlider>

class SeekSlider : public QSlider
{
    Q_OBJECT
public:
    explicit SeekSlider(QWidget *parent = nullptr) : QSlider(Qt::Horizontal, parent) {}

    // Whether the range is a track's length (once the first track has loaded).
    bool hasLength() const { return m_hasLength; }
    void setHasLength(bool hasLength);

signals:
    void mouseDown();
    void mouseUp();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_hasLength = false;
};
