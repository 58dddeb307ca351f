#pragma once
// A fake iFood server, a real database and a recording main window around one
// TIfood, plus a small order JSON to vary per case.
#include "core/infra/Clock.h"
#include "core/infra/Connection.h"
#include "core/app/State.h"
#include "integrations/MarketplaceFixture.h"
#include "integrations/ifood/Ifood.h"
#include "support/FakeHttpServer.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <memory>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

class IfoodTestBase : public TMarketplaceTest {
protected:
  void SetUp() override {
    TMarketplaceTest::SetUp();
    if (SemBanco()) return;
    Work->Instalacao("IFOOD", "URLBASE", Server->Url());
    Work->Instalacao("IFOOD", "CLIENTID", "cid-1");
    Work->Instalacao("IFOOD", "CLIENTSECRET", "segredo-do-cliente");
    CriarEstado();
    Ifood = std::make_unique<TIfood>(*Contexto);
    Ifood->EstadoIF().AccessToken.Definir("tok-atual");
    Ifood->EstadoIF().Conectado = true;
  }
  void TearDown() override {
    Ifood.reset();
    TMarketplaceTest::TearDown();
  }

  // The path as the fake server saw it (decoded).
  static std::string Caminho(const TRecordedRequest& r) { return r.Method + " " + r.Path; }

  std::unique_ptr<TIfood> Ifood;
};

// A small delivery order paid online by card; cases overwrite its members.
// A linked, open iFood store on server, with a valid stored token,
// automatic acceptance on, and the product and payment type of PedidoBase.
inline void LojaIfoodAberta(TWorkDir& work, TFakeHttpServer& server) {
  work.Instalacao("IFOOD", "URLBASE", server.Url());
  work.Instalacao("IFOOD", "CLIENTID", "cid");
  work.Instalacao("IFOOD", "CLIENTSECRET", "segredo");
  work.Setup("IFOOD", "HABILITARIF", "S");
  work.Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  TestEnv::Sql("UPDATE configplataformas SET IDLOJAIF='loja-1', TOKENIF='tok-guardado', REFRESHTOKENIF='ref', "
               "DATAEXPIRATOKENIF=DATE_ADD(NOW(), INTERVAL 3 DAY) WHERE COD=1");
  TestEnv::Sql("INSERT INTO produtos (CODPERS, NOME, TIPO, DEL) VALUES ('123', 'Pizza', 'P', 'N')");
  TestEnv::Sql("INSERT INTO tipospagamento (COD, NOME, TIPO) VALUES (1, 'CARTAO', 'CARTAO')");
  TestEnv::Sql("INSERT INTO integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) "
               "VALUES ('CREONLVISA', 'Crédito', 'ONLINE', 'IF', 'N', 1)");
  server.Responder("GET", "/merchant/v1.0/merchants/loja-1/status", {200, R"([{"state":"OK"}])"});
}

inline QJsonObject PedidoBase(const QString& id = "ord-1") {
  const char* json = R"({
    "id": "", "displayId": "1234", "createdAt": "2024-03-06T13:05:09.123Z",
    "orderType": "DELIVERY", "orderTiming": "IMMEDIATE",
    "delivery": {"deliveryAddress": {"streetName": "Rua A", "streetNumber": "10", "neighborhood": "Centro",
                 "city": "Campinas", "state": "SP", "postalCode": "13010000"}},
    "customer": {"id": "cli-1", "name": "Maria", "documentNumber": "123",
                 "phone": {"number": "0800 123", "localizer": "12345678"}},
    "total": {"subTotal": 40, "deliveryFee": 5, "orderAmount": 45},
    "items": [{"externalCode": "123", "name": "Pizza", "quantity": 1, "unitPrice": 40, "optionsPrice": 0,
               "price": 40, "options": []}],
    "payments": {"prepaid": 45, "methods": [{"method": "CREDIT", "type": "ONLINE", "value": 45,
                                             "card": {"brand": "VISA"}}]}
  })";
  QJsonObject o = QJsonDocument::fromJson(json).object();
  o["id"] = id;
  return o;
}

// The base order with the members of `patch` (JSON object text) replaced.
inline QJsonObject PedidoCom(const char* patch, const QString& id = "ord-1") {
  QJsonObject o = PedidoBase(id);
  const QJsonObject p = QJsonDocument::fromJson(patch).object();
  for (auto it = p.begin(); it != p.end(); ++it) o[it.key()] = it.value();
  return o;
}

inline std::string Texto(const QJsonObject& o) {
  return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}
