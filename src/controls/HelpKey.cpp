/*
 * Opens help topics on F1 through one event filter on the application. SetHelpTopic stores a topic
 * as a dynamic property; when the key arrives, the filter lets HelpTopicOf climb from the
 * receiving widget to the nearest one with a topic, and consumes the key if there is one.
 */
#include "controls/HelpKey.h"

#include "foundation/Interaction.h"
#include "foundation/KlUtils.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace kelbrin {

namespace {

constexpr char TopicProperty[] = "kelbrinHelpTopic";

class THelpKeyFilter : public QObject {
public:
  THelpKeyFilter(TUserInteraction &asker, QObject *parent) : QObject(parent), FAsker(asker) {}

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    // The key reaches the focus widget first; a window that names no topic
    // lets it go on as before.
    if (event->type() == QEvent::KeyPress) {
      const auto *key = static_cast<QKeyEvent *>(event);
      if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier &&
          watched->isWidgetType()) {
        const QString topic = HelpTopicOf(static_cast<QWidget *>(watched));
        if (!topic.isEmpty()) {
          ShowHelpTopic(topic, FAsker);
          return true;
        }
      }
    }
    return QObject::eventFilter(watched, event);
  }

private:
  TUserInteraction &FAsker;
};

} // namespace

void SetHelpTopic(QWidget *widget, const QString &topic) {
  if (widget)
    widget->setProperty(TopicProperty, topic);
}

QString HelpTopicOf(const QWidget *widget) {
  // parentWidget() also leads from a dialog to the window that is its parent; an empty topic does
  // not stop the climb.
  for (const QWidget *w = widget; w; w = w->parentWidget()) {
    const QVariant topic = w->property(TopicProperty);
    if (topic.isValid() && !topic.toString().isEmpty())
      return topic.toString();
  }
  return QString();
}

void InstallHelpKey(TUserInteraction &asker) {
  static bool installed = false;
  if (installed || !qApp)
    return;
  // Set only once qApp exists, so a call made too early leaves a later one able to install the
  // filter.
  installed = true;
  qApp->installEventFilter(new THelpKeyFilter(asker, qApp));
}

} // namespace kelbrin
