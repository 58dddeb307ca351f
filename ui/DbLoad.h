#pragma once
// Database reads of a widget, done off the UI thread: the read runs on a
// worker with a connection from the widget's connection factory and its
// result is applied on the widget's thread. A widget keeps one TCargaBanco
// and counts what is still loading.
#include "core/infra/Background.h"
#include "core/infra/Connection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>

class TCargaBanco {
public:
  TCargaBanco(QObject* dono, IConnectionFactory& banco) : FDono(dono), FBanco(banco) {}

  // ler runs on a worker; aplicar runs on the owner's thread with its result,
  // unless ler failed (the failure is logged) or the owner is gone.
  template <typename R>
  void Ler(const QString& nome, std::function<R(TDbConnection&)> ler, std::function<void(R&)> aplicar) {
    Executar<R>(
        nome,
        [ler = std::move(ler), banco = &FBanco] {
          auto conn = banco->Conexao();
          return ler(*conn);
        },
        std::move(aplicar));
  }

  // The same, and falhou runs on the owner's thread with the error's text
  // when ler failed (the failure is still logged).
  template <typename R>
  void Ler(const QString& nome, std::function<R(TDbConnection&)> ler, std::function<void(R&)> aplicar,
           std::function<void(const QString&)> falhou) {
    Executar<R>(
        nome,
        [ler = std::move(ler), banco = &FBanco] {
          auto conn = banco->Conexao();
          return ler(*conn);
        },
        std::move(aplicar), std::move(falhou));
  }

  // The same for work that takes its own connections (from Banco()).
  template <typename R>
  void Executar(const QString& nome, std::function<R()> trabalho, std::function<void(R&)> aplicar,
                std::function<void(const QString&)> falhou = {}) {
    auto resultado = std::make_shared<std::optional<R>>();
    auto erro = std::make_shared<QString>();
    ++*FPendentes;
    auto pendentes = FPendentes;
    TBackground::Run(
        nome,
        [nome, trabalho = std::move(trabalho), resultado, erro, comErro = bool(falhou)] {
          if (!comErro) {
            *resultado = trabalho();
            return;
          }
          try {
            *resultado = trabalho();
          } catch (const std::exception& e) {
            *erro = QString::fromUtf8(e.what());
            if (erro->isEmpty()) *erro = QStringLiteral("erro desconhecido");
            throw;  // logged by the background task
          } catch (...) {
            *erro = QStringLiteral("erro desconhecido");
            throw;
          }
        },
        FDono,
        [pendentes, resultado, erro, aplicar = std::move(aplicar), falhou = std::move(falhou)] {
          --*pendentes;
          if (resultado->has_value()) aplicar(**resultado);
          else if (falhou) falhou(erro->isEmpty() ? QStringLiteral("erro desconhecido") : *erro);
        });
  }

  IConnectionFactory& Banco() const { return FBanco; }

  bool Ocupada() const { return *FPendentes > 0; }

  // Runs the event loop until every read has been applied (tests, benchmarks).
  bool Aguardar(int ms) const {
    QDeadlineTimer prazo(ms);
    while (Ocupada()) {
      if (prazo.hasExpired()) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(2);
    }
    return true;
  }

private:
  QObject* FDono;
  IConnectionFactory& FBanco;
  std::shared_ptr<int> FPendentes = std::make_shared<int>(0);
};
