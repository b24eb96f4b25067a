#pragma once
// Small round lamps that show an on/off state next to a setting:
// TSpotIndicator, a lamp in a sunken ring whose inner disc shows ColorOn or
// ColorOff (the button colour while disabled), and TLamp, a plain disc.
//
// Window thread only.

#include <QColor>
#include <QWidget>

namespace kelbrin {

// The inner disc of a spot lamp of height h: the box from b to h - b with
// b = border + 1 (empty when the border leaves no room).
QRect SpotInnerRect(int h, int border);

class TCustomIndicator : public QWidget {
  Q_OBJECT
public:
  explicit TCustomIndicator(QWidget *parent = nullptr);

  QColor ColorOn() const { return FColorOn; }
  void SetColorOn(const QColor &c);
  QColor ColorOff() const { return FColorOff; }
  void SetColorOff(const QColor &c);
  bool Indicate() const { return FIndicate; }
  void SetIndicate(bool on);
  // The colour the lamp's disc shows now.
  virtual QColor ShownColor() const;

  QSize sizeHint() const override { return QSize(16, 16); }

protected:
  void changeEvent(QEvent *event) override;

private:
  QColor FColorOff = Qt::black;
  QColor FColorOn = Qt::white;
  bool FIndicate = false;
};

class TSpotIndicator : public TCustomIndicator {
  Q_OBJECT
public:
  explicit TSpotIndicator(QWidget *parent = nullptr);
  int Border() const { return FBorder; }
  void SetBorder(int border);
  QColor ShownColor() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  int FBorder = 2;
};

class TLamp : public TCustomIndicator {
  Q_OBJECT
public:
  explicit TLamp(QWidget *parent = nullptr);
  bool LightOn() const { return Indicate(); }
  void SetLightOn(bool on) { SetIndicate(on); }

protected:
  void paintEvent(QPaintEvent *event) override;
};

} // namespace kelbrin
