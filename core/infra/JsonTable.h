#pragma once
// A marketplace reply seen as a table: one row per element of an array (or one
// row for an object), one column per key. Nested objects become columns with
// dotted names ("consumer.name", "customer.phone.number"); a nested array
// stays one column holding the array's compact JSON text. Rows live under a
// root path inside the document: "" (the document itself), "docs",
// "payments.methods", "docs[0].products" (0-based indexes; several allowed).
//
// The columns are the union of the keys of all rows, in order of first
// appearance. Reading a column the table does not have is an error (TError),
// so callers test Tem() first for keys a reply may lack. A row that lacks a
// column the others have reads it as null ("" as text, 0 as number).
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <vector>

// A JSON value as text: strings as they are, numbers in their shortest form,
// booleans as "true"/"false", objects and arrays as compact JSON, null and
// absent values as an empty text.
QString TextoJson(const QJsonValue& v);
// A text as a JSON string literal (quotes included, escaped), for bodies
// whose members must keep a given order.
QString LiteralJson(const QString& texto);

class TJsonTable {
public:
  TJsonTable() = default;
  // The rows under raiz in doc. A root path that does not exist gives an empty
  // table (no rows, no columns).
  explicit TJsonTable(const QJsonDocument& doc, const QString& raiz = {});
  explicit TJsonTable(const QJsonValue& valor, const QString& raiz = {});
  // Parses text (TError on text that is not JSON), then as above.
  static TJsonTable DeTexto(const QString& json, const QString& raiz = {});

  const QString& Raiz() const { return FRaiz; }

  int Linhas() const { return static_cast<int>(FLinhas.size()); }
  bool Vazia() const { return FLinhas.empty(); }
  const QStringList& Colunas() const { return FColunas; }
  bool Tem(const QString& coluna) const;

  // The cell's value (a nested array as the array). TError when the column is
  // absent or the row is out of range.
  QJsonValue Valor(int linha, const QString& coluna) const;
  // The cell as text: strings as they are, numbers in their shortest form
  // ("40", "40.5"), booleans "true"/"false", null "", arrays as JSON text.
  QString Texto(int linha, const QString& coluna) const;
  // Numbers as they are, numeric text read with '.' as decimal separator,
  // anything else 0.
  double Numero(int linha, const QString& coluna) const;
  bool Nulo(int linha, const QString& coluna) const;

  // The value a root path reaches in a JSON value (Undefined when absent).
  static QJsonValue Caminho(const QJsonValue& raiz, const QString& caminho);

private:
  void Carregar();
  int Coluna(const QString& coluna) const;
  void ChecarLinha(int linha) const;

  QJsonValue FDocumento;
  QString FRaiz;
  QStringList FColunas;
  std::vector<std::vector<QJsonValue>> FLinhas;  // cells in column order
};

// The rows of a JSON array text ("" gives an empty table). Valid JSON that is
// not an array raises TError("Invalid class typecast"); invalid text raises
// TError too.
TJsonTable JsonToDataset(const QString& json);
