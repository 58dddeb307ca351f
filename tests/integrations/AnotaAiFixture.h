#pragma once
// A fake Anota AI server, a real database and a recording main window around
// one TAnotaAi, plus a small order to vary per case.
#include "core/infra/Clock.h"
#include "core/infra/Connection.h"
#include "core/orders/ImportHelpers.h"
#include "core/app/State.h"
#include "integrations/MarketplaceFixture.h"
#include "integrations/anotaai/AnotaAi.h"
#include "support/FakeHttpServer.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <memory>

// A delivery order paid by card; cases overwrite its members.
inline QJsonObject PedidoAA(const QString& id = "aa-1") {
  const char* json = R"({
    "_id": "", "shortReference": "101", "createdAt": "2024-03-06T15:20:00.000Z",
    "time_max": "2024-03-06T16:00:00.000Z", "observation": null, "discounts": [],
    "total": 50, "deliveryFee": 7, "type": "DELIVERY",
    "customer": {"id": "cli-1", "name": "Maria", "phone": "11 98765 4321", "taxPayerIdentificationNumber": "123"},
    "deliveryAddress": {"streetName": "Rua A", "streetNumber": "10", "neighborhood": "Centro", "city": "Campinas",
                        "state": "SP", "postalCode": "13010000", "complement": "ap 1", "reference": "praça"},
    "items": [{"externalId": "123", "name": "Pizza", "quantity": 1, "new_unitPrice": 43, "totalPrice": 43,
               "price": 43, "total": 43, "subItems": []}],
    "payments": [{"name": "Cartão", "prepaid": true, "cardSelected": "VISA", "code": "CRE"}]
  })";
  QJsonObject o = QJsonDocument::fromJson(json).object();
  o["_id"] = id;
  return o;
}

// The order with the members of `patch` (JSON object text) replaced; a member
// set to the text "<del>" is removed.
inline QJsonObject PedidoAACom(const QString& patch, const QString& id = "aa-1") {
  QJsonObject o = PedidoAA(id);
  const QJsonObject p = QJsonDocument::fromJson(patch.toUtf8()).object();
  for (auto it = p.begin(); it != p.end(); ++it) {
    if (it.value().toString() == "<del>") o.remove(it.key());
    else o[it.key()] = it.value();
  }
  return o;
}

// The order reply as Anota AI sends it.
inline std::string RespostaAA(const QJsonObject& info) {
  return QJsonDocument(QJsonObject{{"success", true}, {"info", info}}).toJson(QJsonDocument::Compact).toStdString();
}

// A listing reply: (id, check) per order.
inline std::string ListaAA(const std::vector<std::pair<QString, int>>& pedidos) {
  QJsonArray docs;
  for (const auto& [id, check] : pedidos) docs.append(QJsonObject{{"_id", id}, {"check", check}});
  return QJsonDocument(QJsonObject{{"success", true}, {"info", QJsonObject{{"count", int(docs.size())}, {"docs", docs}}}})
      .toJson(QJsonDocument::Compact)
      .toStdString();
}

// A column value as the tables of the tests write it: "-" for NULL, amounts
// with two decimals, other numbers in their plain form.
inline QString ValorCelula(const QVariant& v, bool valor = false) {
  if (v.isNull()) return "-";
  if (valor) return FormatarValor(v.toDouble());
  if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'g', 15);
  if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString("yyyy-MM-dd HH:mm:ss");
  return v.toString();
}

class AnotaAiTestBase : public TMarketplaceTest {
protected:
  void SetUp() override {
    TMarketplaceTest::SetUp();
    if (SemBanco()) return;
    Work->Instalacao("ANOTAAI", "URLBASE", Server->Url());
    CriarEstado();
    AA = std::make_unique<TAnotaAi>(*Contexto);
    AA->TempoLimiteMs = 5000;
    AA->EstadoAA().Token.Definir("tok-aa-123");
  }
  void TearDown() override {
    AA.reset();
    TMarketplaceTest::TearDown();
  }

  // Imports an order text through the intake's path (no download).
  TResultadoEntrada Importar(const QJsonObject& info) {
    return AA->Importar(QString::fromStdString(RespostaAA(info)), TModoEntrada::Direta);
  }

  // Log rows of the platform ("CODPEDIDO|INFO|STATUSCODE"), oldest first.
  static QStringList Logs(const QString& filtro = "1=1") {
    QStringList r;
    auto conn = TestEnv::Conexao();
    QSqlQuery q = conn->Exec("SELECT CODPEDIDO, INFO, STATUSCODE FROM ifoodlogs WHERE PLATAFORMA='AA' AND " + filtro +
                             " ORDER BY COD");
    while (q.next())
      r << q.value(0).toString() + "|" + q.value(1).toString() + "|" + ValorCelula(q.value(2));
    return r;
  }

  std::unique_ptr<TAnotaAi> AA;
};
