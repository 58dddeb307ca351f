#pragma once
// What the marketplace tests share: a fake server on loopback, the state, a
// recording main window and the context one marketplace object runs in, over
// the test database. The installation's time zone is -03:00.
#include "core/app/AppContext.h"
#include "core/infra/Clock.h"
#include "core/app/State.h"
#include "support/FakeHttpServer.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"

#include <QJsonObject>
#include <gtest/gtest.h>
#include <memory>

// o with the members of p: objects in both are merged member by member, at
// any depth; anything else in p replaces what o has.
inline QJsonObject Mesclar(QJsonObject o, const QJsonObject& p) {
  for (auto it = p.begin(); it != p.end(); ++it) {
    if (it.value().isObject() && o.value(it.key()).isObject())
      o[it.key()] = Mesclar(o.value(it.key()).toObject(), it.value().toObject());
    else
      o[it.key()] = it.value();
  }
  return o;
}

class TMarketplaceTest : public TDatabaseTest {
protected:
  void SetUp() override {
    TDatabaseTest::SetUp();
    if (IsSkipped()) return;
    Server = std::make_unique<TFakeHttpServer>();
    Work->Setup("CONFIG", "FUSO", "-03:00");
  }
  // A new state and context, after the installation values are written. The
  // marketplace object of the old context must be gone first.
  void CriarEstado() {
    Contexto.reset();
    Estado = std::make_unique<TMainState>();
    Contexto = std::make_unique<TAppContext>(TAppContext{*Estado, Janela, Plataformas});
  }
  // Call after the marketplace object is gone.
  void TearDown() override {
    TClock::Definir({});
    Contexto.reset();
    Estado.reset();
    Server.reset();
    TDatabaseTest::TearDown();
  }

  std::unique_ptr<TFakeHttpServer> Server;
  std::unique_ptr<TMainState> Estado;
  TRecordingMainWindow Janela;
  TRecordingPlatforms Plataformas;
  std::unique_ptr<TAppContext> Contexto;
};
