#pragma once
// What the Meu Pedido and AMO Delivery tests share besides the marketplace
// fixture: readers of what the marketplace wrote and announced.
#include "integrations/MarketplaceFixture.h"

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

class TListagemTest : public TMarketplaceTest {
protected:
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
};
