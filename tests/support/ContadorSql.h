#pragma once
// Counts the statements the calling thread sends while it lives (the
// program's TObservadorSql seam): the statements of a step run on the test's
// own thread, without the log writer's or other threads'.
#include "core/infra/Connection.h"

#include <QMutex>
#include <QStringList>
#include <thread>

class TContadorSql : public TObservadorSql {
public:
  TContadorSql() : FThread(std::this_thread::get_id()) { Definir(this); }
  ~TContadorSql() override { Definir(nullptr); }
  TContadorSql(const TContadorSql&) = delete;
  TContadorSql& operator=(const TContadorSql&) = delete;

  QStringList Enviados() const {
    QMutexLocker l(&FLock);
    return FEnviados;
  }
  void Zerar() {
    QMutexLocker l(&FLock);
    FEnviados.clear();
  }

protected:
  void Enviado(const QString& sql) override {
    if (std::this_thread::get_id() != FThread) return;
    QMutexLocker l(&FLock);
    FEnviados << sql;
  }

private:
  std::thread::id FThread;
  mutable QMutex FLock;
  QStringList FEnviados;
};
