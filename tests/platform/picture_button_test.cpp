/*
 * Tests PictureButton's picture switching. A button gets pictures for normal, hover and disabled
 * states (and, when checkable, a second set for the checked state), then hover events, enabling,
 * disabling and mouse clicks are applied. After each step current_picture is compared with the
 * picture expected for that state. Solid 10x10 pixmaps of distinct colours make each state's
 * picture tell apart.
 */
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

#include "platform/qt/picture_button.h"

namespace tavlo {
namespace {

QPixmap filled(QColor c) {
  QPixmap p(10, 10);
  p.fill(c);
  return p;
}

// Compares through QImage, so two pixmaps filled separately with one colour count as equal by
// their pixels.
bool same(const QPixmap& a, const QPixmap& b) { return a.toImage() == b.toImage(); }

TEST(PictureButton, ShowsNormalHotAndDisabledPictures) {
  PictureButton b;
  const QPixmap normal = filled(Qt::red), hot = filled(Qt::green), off = filled(Qt::blue);
  b.set_pictures(normal, hot, off);
  b.resize(10, 10);
  b.show();
  EXPECT_TRUE(same(b.current_picture(), normal));
  // The enter event goes straight to the widget, so the hover picture shows without moving a real
  // pointer.
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QCoreApplication::sendEvent(&b, &enter);
  EXPECT_TRUE(same(b.current_picture(), hot));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&b, &leave);
  EXPECT_TRUE(same(b.current_picture(), normal));
  b.setEnabled(false);
  EXPECT_TRUE(same(b.current_picture(), off));
  // Disabled: clicks do nothing.
  QSignalSpy clicks(&b, &QAbstractButton::clicked);
  QTest::mouseClick(&b, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 0);
  b.setEnabled(true);
  QTest::mouseClick(&b, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 1);
}

TEST(PictureButton, TwoStateButtonTogglesBetweenItsPictures) {
  PictureButton b;
  const QPixmap clear = filled(Qt::white), ticked = filled(Qt::black);
  b.setCheckable(true);
  // Normal and hover pictures are the same here, so the check after a click holds whether or not
  // the pointer still counts as over the button.
  b.set_pictures(clear, clear);
  b.set_checked_pictures(ticked, ticked);
  b.resize(10, 10);
  b.show();
  EXPECT_TRUE(same(b.current_picture(), clear));
  QTest::mouseClick(&b, Qt::LeftButton);
  EXPECT_TRUE(b.isChecked());
  EXPECT_TRUE(same(b.current_picture(), ticked));
  QTest::mouseClick(&b, Qt::LeftButton);
  EXPECT_TRUE(same(b.current_picture(), clear));
}

}  // namespace
}  // namespace tavlo
