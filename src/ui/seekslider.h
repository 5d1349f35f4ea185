#pragma once
// The seek bar: a slider that reports every mouse press and release on any
// part of it (groove or handle, any button), after the slider itself has
// handled the event, so a release reads the slider's final value. UI thread.
#include <QSlider>

class SeekSlider : public QSlider
{
    Q_OBJECT
public:
    explicit SeekSlider(QWidget *parent = nullptr) : QSlider(Qt::Horizontal, parent) {}

signals:
    void mouseDown();
    void mouseUp();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};
