#pragma once
// What the marketplace tests share: a fake marketplace, the state, a
// recording main window and the context one marketplace object runs in, over
// the test database. The fake answers in process through the context's HTTP
// seam; a test of the wire itself (drips, dropped transfers) takes the
// loopback server instead (PeloFio). The installation's time zone is -03:00.
#include "core/app/AppContext.h"
#include "support/RelogioTeste.h"
#include "core/infra/Clock.h"
#include "core/app/State.h"
#include "support/FakeHttp.h"
#include "support/FakeHttpServer.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"
#include "support/EstadoTeste.h"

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
    if (SemBanco()) return;
    if (PeloFio()) {
      Server = std::make_unique<TFakeHttpServer>();
    } else {
      auto fake = std::make_unique<TFakeHttp>();
      Http = fake.get();
      Server = std::move(fake);
    }
    Work->Setup("CONFIG", "FUSO", "-03:00");
  }
  // A new state and context, after the installation values are written. The
  // marketplace object of the old context must be gone first.
  void CriarEstado() {
    Contexto.reset();
    Estado = std::make_unique<TEstadoTeste>();
    Contexto = std::make_unique<TAppContext>(
        TAppContext{*Estado, Janela, Plataformas, Conexoes, Cliente()});
  }
  // Call after the marketplace object is gone.
  void TearDown() override {
    TRelogioTeste::Definir({});
    Contexto.reset();
    Estado.reset();
    Http = nullptr;
    Server.reset();
    TDatabaseTest::TearDown();
  }
  // True for a fixture whose requests must cross a socket.
  virtual bool PeloFio() const { return false; }
  // The HTTP client a context of this test is given: the in-process fake, or
  // the program's own toward the loopback server.
  IHttpClient& Cliente() { return Http ? static_cast<IHttpClient&>(*Http) : ClienteHttpPadrao(); }

  std::unique_ptr<TFakeMarketplace> Server;
  TFakeHttp* Http = nullptr;  // the in-process fake, unless PeloFio
  TFakeConexoes Conexoes;
  std::unique_ptr<TEstadoTeste> Estado;
  TRecordingMainWindow Janela;
  TRecordingPlatforms Plataformas;
  std::unique_ptr<TAppContext> Contexto;
};
