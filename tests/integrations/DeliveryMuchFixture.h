#pragma once
// A fake Delivery Much server, a real database and a recording main window
// around one TDeliveryMuch, plus a small order to vary per case.
#include "core/infra/Clock.h"
#include "core/infra/Connection.h"
#include "core/app/State.h"
#include "integrations/MarketplaceFixture.h"
#include "integrations/deliverymuch/DeliveryMuch.h"
#include "support/FakeHttpServer.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <memory>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

class DeliveryMuchTestBase : public TMarketplaceTest {
protected:
  void SetUp() override {
    TMarketplaceTest::SetUp();
    if (SemBanco()) return;
    Work->Instalacao("DELIVERYMUCH", "URLBASE", Server->Url() + "/api");
    Work->Instalacao("DELIVERYMUCH", "URLTOKEN", Server->Url() + "/auth");
    Work->Instalacao("DELIVERYMUCH", "CLIENTID", "cid-dm");
    Work->Instalacao("DELIVERYMUCH", "CLIENTSECRET", "segredo-do-cliente-dm");
    TestEnv::Sql("UPDATE configplataformas SET LOGINDM='loja@dm', SENHADM='senha-da-loja' WHERE COD=1");
    Novo();
    EstadoDM().Token.Definir("tok-atual");
    EstadoDM().CompanyId.Definir("comp-1");
  }
  void TearDown() override {
    Dm.reset();
    TMarketplaceTest::TearDown();
  }
  // A new state and marketplace object (after the installation values changed).
  void Novo() {
    Dm.reset();
    CriarEstado();
    Dm = std::make_unique<TDeliveryMuch>(*Contexto);
  }
  TEstadoDeliveryMuch& EstadoDM() { return Dm->EstadoDM(); }
  // No token, company or store state held.
  void LimparDM() {
    EstadoDM().Token.Limpar();
    EstadoDM().CompanyId.Limpar();
    EstadoDM().Online.Limpar();
  }
  // Every INFO of ifoodlogs, one per line.
  static QString Logs() {
    QStringList l;
    auto conn = TestEnv::Conexao();
    QSqlQuery q = conn->Exec("SELECT INFO, STATUSCODE FROM ifoodlogs ORDER BY COD");
    while (q.next()) l << q.value(0).toString() + " [" + q.value(1).toString() + "]";
    return l.join('\n');
  }

  std::unique_ptr<TDeliveryMuch> Dm;
};

// A waiting delivery order paid by card, with one product and one option.
inline QJsonObject PedidoDMBase(const QString& id = "dm-1") {
  const char* json = R"({
    "id": "", "code": "A1B2", "status": "OPENED", "stage": "WAITING_COMPANY",
    "created_at": "2024-03-06T15:04:05.000Z",
    "consumer": {"id": "cli-9", "name": "Maria", "phone": "11987654321"},
    "delivery_form": {"method": "DELIVERY", "address": {"street": "Rua A", "number": "10", "city": "Campinas",
                      "state_acronym": "SP", "district": "Centro", "reference": "perto da praça",
                      "complement": "ap 2", "postal_code": "13010000"}},
    "fees": {"service_fee": 0.99},
    "payment": {"delivery": 5, "subtotal": 50, "total": 55, "payment_form": {"method": "CREDIT_CARD"}},
    "products": [{"id": "p1", "name": "Pizza", "id_erp": "123", "total_price": 23, "quantity": 2,
                  "comment": "sem cebola", "size_options": {"size": {"price": 10}},
                  "groups": [{"name": "Bordas", "subgroups": [{"name": "Recheio",
                              "items": [{"id_erp": " 456 ", "name": "Catupiry", "price": 1.5}]}]}]}]
  })";
  QJsonObject o = QJsonDocument::fromJson(json).object();
  o["id"] = id;
  return o;
}

// A list reply holding the given orders.
inline std::string ListaDM(const std::vector<QJsonObject>& pedidos) {
  QJsonArray docs;
  for (const QJsonObject& p : pedidos) docs.append(p);
  return QJsonDocument(QJsonObject{{"total", int(docs.size())}, {"docs", docs}}).toJson(QJsonDocument::Compact).toStdString();
}

// Sets a member by dotted path ("payment.total"); an undefined value removes it.
inline void DefinirDM(QJsonObject& o, const QString& caminho, const QJsonValue& valor) {
  const int ponto = caminho.indexOf('.');
  if (ponto < 0) {
    if (valor.isUndefined()) o.remove(caminho);
    else o[caminho] = valor;
    return;
  }
  const QString chave = caminho.left(ponto);
  QJsonObject filho = o.value(chave).toObject();
  DefinirDM(filho, caminho.mid(ponto + 1), valor);
  o[chave] = filho;
}

// A token whose claims carry the given JSON object (base64url, no padding).
inline QString TokenDMCom(const QByteArray& claims) {
  return "eyJhbGciOiJIUzI1NiJ9." +
         QString::fromLatin1(claims.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) + ".assin";
}
