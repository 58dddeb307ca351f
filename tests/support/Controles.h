#pragma once
// A window's control by its object name, as the operator's tests know it: a
// child of the window, or one of the program's windows made without a parent
// (and their children). A missing control fails the test.
#include <QApplication>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>
#include <type_traits>

template <class T>
T* Controle(const QObject& janela, const QString& nome) {
  if (T* c = janela.findChild<T*>(nome)) return c;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == nome)
      if (T* c = qobject_cast<T*>(w)) return c;
    if (T* c = w->findChild<T*>(nome)) return c;
  }
  ADD_FAILURE() << "no control named " << nome.toStdString();
  return nullptr;
}
