/*
 * Shows the folders of an FTP server as a tree that is read one level at a time. Open connects,
 * sets the remote folder and builds the tree from it; expanding a node or going one directory up
 * asks the server again through the same FFtp session. The session's current folder is shared
 * state: it has to stay at FRoot between requests, because the root node is listed without
 * changing folder. The selected path follows the tree's current item, and Execute reads it before
 * it ends the session.
 */
#include "controls/FtpDirDlg.h"

#include "controls/EscapedNames.h"
#include "controls/FtpSession.h"
#include "controls/ShowMessageDlg.h"
#include "foundation/Translation.h"
#include "network/ExtFtpFiles.h"
#include "network/FtpUtils.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kelbrin {

namespace {

// A folder name the browser may show and enter.
bool BrowsableName(const QString &name) {
  // The names come from the server and are joined into paths by FullPath, so a separator or a dot
  // name would make a node stand for a folder other than a child of its parent.
  if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
    return false;
  for (const QChar c : name)
    if (c == u'/' || c == u'\\' || c == QChar(0) || c == u'\r' || c == u'\n')
      return false;
  return IsSafeServerName(name);
}

// Marks a node that has not been read yet.
void AddDummy(QTreeWidgetItem *item) {
  // A node without children has no expand arrow. The empty child provides one without asking the
  // server, and ListFolders removes it when the node is opened.
  item->addChild(new QTreeWidgetItem);
}

} // namespace

TFtpDirDialog::TFtpDirDialog(QWidget *parent) : TKlDialog(parent) {
  setObjectName(QStringLiteral("FtpDirDialog"));
  setWindowTitle(DlgText("Select FTP subdirectory"));
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(DlgText("Root directory on FTP server"), this));
  FRootText = new QLineEdit(this);
  FRootText->setObjectName(QStringLiteral("edRoot"));
  FRootText->setReadOnly(true);
  layout->addWidget(FRootText);
  auto *treeLabel = new QLabel(DlgText("&Subdirectories:"), this);
  layout->addWidget(treeLabel);
  FTree = new QTreeWidget(this);
  ShowNamesEscaped(FTree);
  FTree->setObjectName(QStringLiteral("tvDirs"));
  FTree->setHeaderHidden(true);
  FTree->setMinimumSize(fontMetrics().averageCharWidth() * 50, fontMetrics().height() * 14);
  treeLabel->setBuddy(FTree);
  layout->addWidget(FTree, 1);
  layout->addWidget(new QLabel(DlgText("Selected subdirectory:"), this));
  FSelected = new QLineEdit(this);
  FSelected->setObjectName(QStringLiteral("edSelected"));
  FSelected->setReadOnly(true);
  layout->addWidget(FSelected);
  QDialogButtonBox *box = MakeOkCancelBox(this);
  TKvButton *up = AddDialogButton(box, QStringLiteral("btUp"), DlgText("One directory &up"),
                                  QStringLiteral("folder-up"), QDialogButtonBox::ActionRole);
  layout->addWidget(box);

  // BuildTree lists the root itself and then expands it, which emits this signal too; FBuilding
  // keeps the root from being read twice.
  connect(FTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) {
    if (!FBuilding)
      ListFolders(item);
  });
  // With no current item, as after the tree is cleared, the field becomes empty.
  connect(FTree, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem *item) { FSelected->setText(item ? FullPath(item) : QString()); });
  connect(up, &QAbstractButton::clicked, this, [this] { (void)OneDirUp(); });
}

// Defined here because the header only declares TDialogFtp, and the unique_ptr needs the complete
// type to delete it.
TFtpDirDialog::~TFtpDirDialog() = default;

QString TFtpDirDialog::FullPath(const QTreeWidgetItem *item) const {
  QString path;
  // Walks from the node up to the root and puts each name in front: "a", then "docs/a", then
  // "/home/docs/a". A root of "/" already ends in a slash, so it gives "/docs/a" and not
  // "//docs/a".
  for (; item; item = item->parent()) {
    const QString text = item->text(0);
    if (path.isEmpty())
      path = text;
    else
      path = (text.endsWith(u'/') ? text : text + u'/') + path;
  }
  return path;
}

QString TFtpDirDialog::Selected() const {
  return FSelected->text();
}

void TFtpDirDialog::ShowRoot() {
  FRootText->setText(BuildFtpUrl(FParams, FRoot));
}

void TFtpDirDialog::ListFolders(QTreeWidgetItem *item) {
  // Drops the placeholder or the result of an earlier opening, so each listing starts from an
  // empty node.
  qDeleteAll(item->takeChildren());
  const bool atRoot = item->parent() == nullptr;
  const QString path = FullPath(item);
  QStringList names;
  (void)FFtp->Run(DlgText("Searching for directories"), [&](TExtFtp &ftp) {
    // Remembers the server's folder so that it can be set again after the listing; an empty string
    // means it could not be read, and then nothing is restored.
    QString back;
    if (!ftp.ReadCurrentDir(back))
      back.clear();
    TDirectoryList list;
    // The root is listed where the session already stands; other nodes need a change to their full
    // path first.
    if ((atRoot || ftp.Files().ChangeToDir(path)) && ftp.Files().GetDirList(&list))
      for (int i = 0; i < list.Count(); ++i)
        names << list.Strings(i);
    if (!back.isEmpty())
      (void)ftp.FtpChangeDir(back);
    (void)ftp.IndyError();
    // Reports success even when the folder could not be read, so such a node simply ends up
    // without children.
    return true;
  });
  names.sort(Qt::CaseInsensitive);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  for (const QString &name : names) {
    if (!BrowsableName(name))
      continue;
    auto *child = new QTreeWidgetItem(item, {name});
    child->setIcon(0, closed);
    // Whether the child has folders of its own is not known yet, so it can be opened in any case;
    // if it turns out to have none, its arrow goes away then.
    AddDummy(child);
  }
  item->setIcon(0, style()->standardIcon(item->childCount() > 0 ? QStyle::SP_DirOpenIcon
                                                                : QStyle::SP_DirClosedIcon));
  FTree->scrollToItem(item);
}

void TFtpDirDialog::BuildTree() {
  FBuilding = true;
  FTree->clear();
  auto *root = new QTreeWidgetItem(FTree, {FRoot});
  ListFolders(root);
  root->setExpanded(true);
  // Fires currentItemChanged, which fills the selected field: without a further click, OK returns
  // the root.
  FTree->setCurrentItem(root);
  FBuilding = false;
}

bool TFtpDirDialog::Open(TFtpParams &params, const QString &logName) {
  FParams = params;
  FFtp = std::make_unique<TDialogFtp>(params, logName);
  bool ok = FFtp->Connect(this);
  // Handled before ok is tested, so a certificate the user stored reaches params even when the
  // connection fails afterwards.
  if (FFtp->CertificateStored()) {
    params.Fingerprint = FFtp->Params().Fingerprint;
    params.CertVerify = 2;
  }
  if (ok)
    ok = FFtp->Run(DlgText("Searching for directories"), [&](TExtFtp &ftp) {
      if (!ftp.Files().SetRemoteDir(params.Directory))
        return false;
      // An empty answer from the server counts as "/", so the tree has a named root.
      FRoot = ftp.CurrentDir().isEmpty() ? QStringLiteral("/") : ftp.CurrentDir();
      return true;
    });
  if (!ok) {
    QString text = _(rsFtpConnectFailed);
    if (!FFtp->Error().isEmpty())
      text += QStringLiteral("\n") + FFtp->Error();
    // The message text is built from FFtp->Error(), so the session is released only after this
    // point.
    ErrorDialog(text);
    FFtp.reset();
    return false;
  }
  ShowRoot();
  BuildTree();
  return true;
}

bool TFtpDirDialog::OneDirUp() {
  QString parent = FRoot;
  // A trailing slash is cut off before and after ExtractFtpDir, but a lone "/" is kept.
  // "/home/user/" is passed on as "/home/user"; an empty result becomes "/".
  if (parent.size() > 1 && parent.endsWith(u'/'))
    parent.chop(1);
  parent = ExtractFtpDir(parent);
  if (parent.size() > 1 && parent.endsWith(u'/'))
    parent.chop(1);
  if (parent.isEmpty())
    parent = QStringLiteral("/");
  QString current;
  // FRoot and the tree change only after the server has accepted the parent folder; on failure the
  // dialog stays as it was.
  if (!FFtp || !FFtp->Run(DlgText("Searching for directories"), [&](TExtFtp &ftp) {
        if (!ftp.FtpChangeDir(parent))
          return false;
        current = ftp.GetCurrentDir();
        return true;
      }))
    return false;
  // The path the server reports is preferred to the computed one.
  FRoot = current.isEmpty() ? parent : current;
  ShowRoot();
  BuildTree();
  return true;
}

bool TFtpDirDialog::Execute(TFtpParams &params, const QString &logName, QString &subDir) {
  if (!Open(params, logName))
    return false;
  const bool ok = exec() == QDialog::Accepted;
  if (ok)
    subDir = Selected();
  // Ends the session on OK and on Cancel alike, even if the caller keeps the dialog object.
  FFtp.reset();
  return ok;
}

bool ShowFtpDirDialog(TFtpParams &params, const QString &logName, QString &subDir,
                      QWidget *parent) {
  TFtpDirDialog dialog(parent);
  return dialog.Execute(params, logName, subDir);
}

} // namespace kelbrin
