#pragma once
// A widget that plays the frames of a picture: frame n is the picture's
// state "n", from "0" up to the first missing number. It loops for ever, or
// plays once for a given duration and stops on frame 0.
#include "gui/Basic/ImageManager.h"
#include "gui/Basic/QGraphicsTarnWidget.h"


class QTimer;

class GraphicsAnimationPrimitive : public QGraphicsTarnWidget {
    Q_OBJECT
    Q_PROPERTY(QString imageName READ imageName WRITE setImageName)
    Q_PROPERTY(int period READ period WRITE setPeriod)
    Q_PROPERTY(int duration READ duration WRITE setDuration)

public:
    explicit GraphicsAnimationPrimitive(QGraphicsItem* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags(),
                                        bool timeBased = false);

    QString imageName() const { return imageName_; }
    void setImageName(const QString& name);
    int period() const { return period_; }
    void setPeriod(int period) { period_ = period; }
    int duration() const { return duration_; }
    void setDuration(int duration);
    void SetDuration(int duration, bool keepRunning);

    void Start(bool restart);
    void Stop();
    bool IsRunning() const;
    int CurrentFrame() const { return frame_; }
    // The number of consecutive frames from "0".
    int FrameCount();
    // The size of frame "0", or (0, 0) without a picture.
    QSizeF ImageSize();

    QSizeF SizeForWidth(int width) override;
    QSizeF SizeForHeight(int height) override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

public Q_SLOTS:
    void OnTimer();

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    bool HasFrame(int n);
    QSizeF FrameSize(int width, int height);

    int period_ = 0;
    QString imageName_;
    int frame_ = 0;
    System::IPictureCollectionPtr picture_;
    QTimer* timer_;
    int duration_ = 0;
    bool timeBased_;
    qint64 startTime_ = -1;
};
