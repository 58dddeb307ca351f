/*
 * Turns JSON into a table of rows and columns whose cells are read by column name. The
 * constructors keep the value and call Carregar. Carregar follows FRaiz with Caminho to the node
 * that holds the rows, flattens each object with Achatar into dotted column names, and builds rows
 * padded with Null. Valor, Texto, Numero and Nulo read one cell by row number and column name, and
 * throw TError for an unknown column or a row out of range. The free functions format values as
 * text and parse a JSON array text straight into a table.
 */
#include "core/infra/JsonTable.h"

#include "core/infra/Errors.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace {

using TCelulas = std::vector<std::pair<QString, QJsonValue>>;

// Flattens one object: nested objects into dotted names, the rest as cells.
void Achatar(const QJsonObject& obj, const QString& prefixo, TCelulas& celulas) {
  // Arrays are not flattened and stay whole as one cell: {"a":{"b":1},"c":[2]} gives the cells
  // "a.b"=1 and "c"=[2]. An empty nested object gives no cell at all.
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const QString nome = prefixo + it.key();
    if (it.value().isObject()) Achatar(it.value().toObject(), nome + ".", celulas);
    else celulas.emplace_back(nome, it.value());
  }
}

QString TextoNumero(double d) {
  // Whole numbers below 1e15 print without a decimal part (3.0 gives "3"). Any other value uses
  // the shortest form that reads back the same (0.1 gives "0.1").
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) return QString::number(static_cast<qint64>(d));
  return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

// A document that is neither an array nor an object, such as a null document, leaves FDocumento
// undefined, so the table is empty.
TJsonTable::TJsonTable(const QJsonDocument& doc, const QString& raiz)
    : FDocumento(doc.isArray() ? QJsonValue(doc.array()) : doc.isObject() ? QJsonValue(doc.object()) : QJsonValue()),
      FRaiz(raiz) {
  Carregar();
}

TJsonTable::TJsonTable(const QJsonValue& valor, const QString& raiz) : FDocumento(valor), FRaiz(raiz) { Carregar(); }

TJsonTable TJsonTable::DeTexto(const QString& json, const QString& raiz) {
  QJsonParseError erro;
  const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &erro);
  // Empty text is a parse error here too, unlike in JsonToDataset.
  if (erro.error != QJsonParseError::NoError) throw TError("JSON inválido: " + erro.errorString());
  return TJsonTable(doc, raiz);
}

// A path like "data.items[2].id" is split at the dots, and each segment is a name followed by any
// number of [n] indices. A missing name, a value of the wrong kind or an index past the end gives
// Undefined. A segment with no name applies its indices to the current value, so "[0]" picks the
// first element of the root array.
QJsonValue TJsonTable::Caminho(const QJsonValue& raiz, const QString& caminho) {
  static const QRegularExpression segmentoRe(R"(^([^\[\]]*)((?:\[\d+\])*)$)");
  static const QRegularExpression indiceRe(R"(\[(\d+)\])");
  QJsonValue atual = raiz;
  // A blank path means the root itself.
  if (caminho.trimmed().isEmpty()) return atual;
  for (const QString& segmento : caminho.split('.')) {
    const auto m = segmentoRe.match(segmento);
    if (!m.hasMatch()) return QJsonValue(QJsonValue::Undefined);
    const QString nome = m.captured(1);
    if (!nome.isEmpty()) {
      if (!atual.isObject()) return QJsonValue(QJsonValue::Undefined);
      const QJsonObject obj = atual.toObject();
      if (!obj.contains(nome)) return QJsonValue(QJsonValue::Undefined);
      atual = obj.value(nome);
    }
    auto indices = indiceRe.globalMatch(m.captured(2));
    while (indices.hasNext()) {
      const int i = indices.next().captured(1).toInt();
      if (!atual.isArray()) return QJsonValue(QJsonValue::Undefined);
      const QJsonArray arr = atual.toArray();
      if (i < 0 || i >= arr.size()) return QJsonValue(QJsonValue::Undefined);
      atual = arr.at(i);
    }
  }
  return atual;
}

void TJsonTable::Carregar() {
  FColunas.clear();
  FLinhas.clear();
  const QJsonValue raiz = Caminho(FDocumento, FRaiz);
  std::vector<QJsonObject> objetos;
  // Only an array or an object gives rows. Any other root, a missing one included, gives no rows
  // and no columns.
  if (raiz.isArray()) {
    for (const QJsonValue& v : raiz.toArray()) objetos.push_back(v.toObject());  // a non-object is an empty row
  } else if (raiz.isObject()) {
    objetos.push_back(raiz.toObject());
  }
  std::vector<TCelulas> linhas;
  linhas.reserve(objetos.size());
  QHash<QString, int> indice;
  for (const auto& obj : objetos) {
    TCelulas celulas;
    Achatar(obj, {}, celulas);
    for (const auto& [nome, valor] : celulas) {
      if (!indice.contains(nome)) {
        indice.insert(nome, FColunas.size());
        FColunas << nome;
      }
    }
    linhas.push_back(std::move(celulas));
  }
  // Rows are built in a second pass because the full column list is known only after every row has
  // been flattened. With [{"a":1},{"b":2}], the columns are a and b, and the rows are [1, null]
  // and [null, 2].
  for (const auto& celulas : linhas) {
    std::vector<QJsonValue> linha(FColunas.size(), QJsonValue(QJsonValue::Null));
    for (const auto& [nome, valor] : celulas) linha[indice.value(nome)] = valor;
    FLinhas.push_back(std::move(linha));
  }
}

bool TJsonTable::Tem(const QString& coluna) const { return FColunas.contains(coluna); }

int TJsonTable::Coluna(const QString& coluna) const {
  // Names must match exactly, with case, unlike the INI lookups.
  const int i = FColunas.indexOf(coluna);
  if (i < 0) throw TError(QString("Campo '%1' não encontrado").arg(coluna));
  return i;
}

void TJsonTable::ChecarLinha(int linha) const {
  if (linha < 0 || linha >= Linhas()) throw TError(QString("Linha %1 fora da tabela").arg(linha));
}

QJsonValue TJsonTable::Valor(int linha, const QString& coluna) const {
  const int c = Coluna(coluna);
  // The column is checked before the row, so an unknown column is reported even when the row is
  // also bad.
  ChecarLinha(linha);
  return FLinhas[linha][c];
}

QString TJsonTable::Texto(int linha, const QString& coluna) const { return TextoJson(Valor(linha, coluna)); }

QString LiteralJson(const QString& texto) {
  // Serializes the one-element array ["texto"] and strips the brackets, which leaves the quoted,
  // escaped literal: a"b gives "a\"b" with its surrounding quotes.
  const QByteArray t = QJsonDocument(QJsonArray{texto}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(t.mid(1, t.size() - 2));
}

QString TextoJson(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Double: return TextoNumero(v.toDouble());
    case QJsonValue::Bool: return v.toBool() ? "true" : "false";
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    // Null and Undefined give empty text, so a missing cell and an empty string read alike.
    default: return {};
  }
}

double TJsonTable::Numero(int linha, const QString& coluna) const {
  const QJsonValue v = Valor(linha, coluna);
  if (v.isDouble()) return v.toDouble();
  if (v.isString()) {
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);  // C locale: '.' decimal
    return ok ? d : 0.0;
  }
  // Booleans, nulls, arrays and objects read as 0, and so does text that is not a number.
  return 0.0;
}

bool TJsonTable::Nulo(int linha, const QString& coluna) const {
  const QJsonValue v = Valor(linha, coluna);
  // Gaps in a row are filled with Null, so a field absent from that row and an explicit JSON null
  // both count as null.
  return v.isNull() || v.isUndefined();
}

TJsonTable JsonToDataset(const QString& json) {
  // Empty text gives a default-built table instead of a parse error.
  if (json.isEmpty()) return {};
  QJsonParseError erro;
  const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &erro);
  if (erro.error != QJsonParseError::NoError) throw TError("JSON inválido: " + erro.errorString());
  // Only a top-level array is accepted; an object throws with this message.
  if (!doc.isArray()) throw TError("Invalid class typecast");
  return TJsonTable(doc);
}
