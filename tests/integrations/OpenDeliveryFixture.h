/*
 * SetUp writes base URLs and credentials for the five platforms into the installation settings,
 * all aimed at the one fake server. It then builds OD on the context and sets the store ids and
 * the DI credentials through its configuration. Without a database it stops before any of this.
 * Tests call DarToken before a request that needs a token, and read the held token back through
 * Token and Expira. Base gives the path prefix that each platform's requests carry.
 */
#pragma once
// One fake server standing for the five Open Delivery marketplaces (each under
// its own base path), the test database and a recording window around one
// TOpenDelivery.
#include "core/infra/Clock.h"
#include "core/infra/Connection.h"
#include "core/app/State.h"
#include "integrations/MarketplaceFixture.h"
#include "integrations/opendelivery/OpenDelivery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <memory>

// Lets gtest print a QString in failure messages as quoted text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

class OpenDeliveryTestBase : public TMarketplaceTest {
public:
  // The path under which each platform's base address lies on the fake server.
  static std::string Base(const QString& p) {
    // Matches the URLBASE paths that SetUp writes: DI and MC have one, and every other platform
    // sits at the server root.
    if (p == "DI") return "/open-delivery/v1";
    if (p == "MC") return "/v2";
    return "";
  }

protected:
  void SetUp() override {
    TMarketplaceTest::SetUp();
    if (SemBanco()) return;
    const QString url = Server->Url();
    Work->Instalacao("VORSELDELIVERY", "URLBASE", url + "/");
    Work->Instalacao("VORSELDELIVERY", "CLIENTID", "cid-VS");
    Work->Instalacao("VORSELDELIVERY", "CLIENTSECRET", "segredo-VS");
    Work->Instalacao("DELIVERYINBOX", "URLBASE", url + "/open-delivery/v1");
    Work->Instalacao("MISTERCHEFF", "URLBASE", url + "/v2/");
    Work->Instalacao("MISTERCHEFF", "CLIENTID", "cid-MC");
    Work->Instalacao("MISTERCHEFF", "CLIENTSECRET", "segredo-MC");
    Work->Instalacao("AMERICANASDELIVERY", "URLBASE", url);
    Work->Instalacao("AMERICANASDELIVERY", "CLIENTID", "cid-AM");
    Work->Instalacao("AMERICANASDELIVERY", "CLIENTSECRET", "segredo-AM");
    Work->Instalacao("AMERICANASDELIVERY", "IDLOJA", "loja-AM");
    Work->Instalacao("RAPPI", "URLBASE", url);
    Work->Instalacao("RAPPI", "CLIENTID", "cid-RP");
    Work->Instalacao("RAPPI", "CLIENTSECRET", "segredo-RP");
    CriarEstado();
    OD = std::make_unique<TOpenDelivery>(*Contexto);
    // Store ids and the DI client credentials are set through the configuration object rather than
    // the installation settings.
    OD->ConfigOD().Alterar([](TConfiguracaoOpenDelivery& s) {
      s.IdLojaVS = "123";
      s.IdLojaDI = "123";
      s.IdLojaMC = "mc-1";
      s.IdLojaRP = "rp-1";
      s.ClientIdDI = "cid-DI";
      s.ClientSecretDI = "segredo-DI";
    });
  }
  void TearDown() override {
    // OD goes first, before the base fixture's TearDown runs.
    OD.reset();
    TMarketplaceTest::TearDown();
  }
  void DarToken(const QString& p, const QString& token = "tok") {
    // The token is valid for an hour of TClock time; DarToken("VS", "tok-VS") makes the wire value
    // "Bearer tok-VS".
    OD->EstadoOD().Token(p)->Definir("Bearer " + token, TClock::Now().addSecs(3600));
  }
  // Each triple becomes eventId, orderId and eventType, all with the same createdAt.
  static std::string Eventos(const std::vector<std::array<const char*, 3>>& evs) {
    QJsonArray a;
    for (const auto& e : evs)
      a.append(QJsonObject{{"eventId", e[0]}, {"orderId", e[1]}, {"eventType", e[2]},
                           {"createdAt", "2024-03-06T13:05:09Z"}});
    return QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString();
  }
  static std::string Texto(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

  // The held token of a code as it goes on the wire, and its expiry.
  QString Token(const QString& p) const { return OD->EstadoOD().Token(p)->Texto(); }
  QDateTime Expira(const QString& p) const { return OD->EstadoOD().Token(p)->Expira(); }

  std::unique_ptr<TOpenDelivery> OD;
};
