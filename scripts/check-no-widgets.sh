#!/usr/bin/env bash
# Fails when a file of a core library includes a widget header. Window code
# lives in ui/ folders, the controls and editor libraries and the programs.
set -u
src="${1:-src}"
hits=$(grep -rln -E '#include *[<"](QtWidgets|QtWidgets/[A-Za-z]+|QWidget|QDialog|QMainWindow|QMessageBox|QApplication|QAbstractButton|QPushButton|QLabel|QLineEdit|QComboBox|QSystemTrayIcon)[>"]' "$src" 2>/dev/null \
  | grep -v -E '/ui/|/programs/|/controls/|/editor/')
if [ -n "$hits" ]; then
  echo "widget headers in core libraries:"
  echo "$hits"
  exit 1
fi
echo "core libraries are free of widget headers"
