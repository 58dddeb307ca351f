#pragma once
// Broken orders as marketplaces have sent them: each case replaces members of
// a whole order (dotted paths; an array index is a path step, "items.0.quantity").
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <utility>
#include <vector>

struct TPedidoIncompletoCaso {
  const char* nome;
  std::vector<std::pair<const char*, const char*>> trocas;  // path -> JSON value text ("<del>" removes)
};

namespace PedidoIncompleto {

inline QJsonValue Valor(const char* json) {
  if (QString(json) == "<del>") return QJsonValue(QJsonValue::Undefined);
  return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}

inline QJsonValue Trocar(QJsonValue atual, const QStringList& passos, const QJsonValue& valor) {
  if (passos.isEmpty()) return valor;
  bool indice = false;
  const int i = passos.first().toInt(&indice);
  if (indice && atual.isArray()) {
    QJsonArray a = atual.toArray();
    a[i] = Trocar(a.at(i), passos.mid(1), valor);
    return a;
  }
  QJsonObject o = atual.toObject();
  const QJsonValue novo = Trocar(o.value(passos.first()), passos.mid(1), valor);
  if (novo.isUndefined()) o.remove(passos.first());
  else o[passos.first()] = novo;
  return o;
}

inline QJsonObject Aplicar(QJsonObject pedido, const TPedidoIncompletoCaso& c) {
  for (const auto& [caminho, json] : c.trocas)
    pedido = Trocar(pedido, QString(caminho).split('.'), Valor(json)).toObject();
  return pedido;
}

}  // namespace PedidoIncompleto
