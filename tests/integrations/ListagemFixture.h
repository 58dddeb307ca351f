#pragma once
// What the Meu Pedido and AMO Delivery tests share: a fake server on
// loopback, the state and a recording main window for one marketplace, and
// readers of what it wrote and announced.
#include "core/AppContext.h"
#include "core/State.h"
#include "support/FakeHttpServer.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <memory>

inline std::string Json(const QJsonValue& v) {
  return (v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject()))
      .toJson(QJsonDocument::Compact)
      .toStdString();
}

// o with the members of patch (JSON object text) replaced.
inline QJsonObject ComMembros(QJsonObject o, const char* patch) {
  const QJsonObject p = QJsonDocument::fromJson(patch).object();
  for (auto it = p.begin(); it != p.end(); ++it) o[it.key()] = it.value();
  return o;
}

class TListagemTest : public TDatabaseTest {
protected:
  void SetUp() override {
    TDatabaseTest::SetUp();
    if (IsSkipped()) return;
    Server = std::make_unique<TFakeHttpServer>();
    Work->Setup("CONFIG", "FUSO", "-03:00");
  }
  // The state and the context; after the Instalacao.ini values are written.
  void CriarEstado() {
    Estado = std::make_unique<TMainState>();
    Contexto = std::make_unique<TAppContext>(TAppContext{*Estado, Janela, Plataformas});
  }
  // Call after the marketplace object is gone.
  void TearDown() override {
    Contexto.reset();
    Estado.reset();
    Server.reset();
    TDatabaseTest::TearDown();
  }

  // The window calls other than the logs window's memos.
  QStringList Anuncios() const {
    QStringList r;
    for (const QString& c : Janela.Chamadas())
      if (!c.startsWith("Memo")) r << c;
    return r;
  }
  int Linhas(const QString& where) { return TestEnv::Contar("ifoodmovimento", where); }
  QStringList Logs() {
    QStringList l;
    auto conn = TestEnv::Conexao();
    QSqlQuery q = conn->Exec("SELECT CONCAT(IFNULL(STATUSCODE,''), ' ', INFO) FROM ifoodlogs ORDER BY COD");
    while (q.next()) l << q.value(0).toString();
    return l;
  }

  std::unique_ptr<TFakeHttpServer> Server;
  std::unique_ptr<TMainState> Estado;
  TRecordingMainWindow Janela;
  TRecordingPlatforms Plataformas;
  std::unique_ptr<TAppContext> Contexto;
};
