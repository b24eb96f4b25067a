#pragma once
// F1 in the suite's windows: a window, page or dialog names its help topic
// ("kl-task.html#ftp") with SetHelpTopic; F1 anywhere inside it opens the
// topic of the nearest widget that names one (a dialog before the window
// that opened it, a page before its window). Widgets that answer F1
// themselves keep the key. Window thread only.

#include <QString>

class QWidget;

namespace kelbrin {

class TUserInteraction;

// Names the help topic of widget and everything inside it.
void SetHelpTopic(QWidget *widget, const QString &topic);
// The topic F1 opens for a widget: its own or its nearest ancestor's; empty
// when none names one.
QString HelpTopicOf(const QWidget *widget);
// Lets F1 open the topics through asker, which outlives the application's
// windows (once per application; later calls do nothing).
void InstallHelpKey(TUserInteraction &asker);

} // namespace kelbrin
