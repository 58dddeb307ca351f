// The JSON table: rows under a root path, dotted column names for nested
// objects, arrays kept as one column, absent columns as errors.
#include "core/infra/Errors.h"
#include "core/infra/JsonTable.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

const char* kLista = R"({
  "docs": [
    {"id": "A1", "total": 43.5, "pago": true,
     "consumer": {"name": "Ana", "phone": {"number": "11 98765 4321"}},
     "products": [{"name": "Pizza", "price": 40}, {"name": "Borda", "price": 3.5, "extra": {"x": 1}}]},
    {"id": "B2", "total": 10, "cupom": null,
     "consumer": {"name": "Bia"}}
  ],
  "otherFees": {"type": "SERVICE", "value": 1.25}
})";

}  // namespace

// DeTexto parses the text and takes the rows found at the root path; under "docs" each element of
// that array becomes one row, so the fixture's two objects give two rows.
TEST(JsonTable, FlattensRowsUnderTheRoot) {
  const TJsonTable t = TJsonTable::DeTexto(kLista, "docs");
  ASSERT_EQ(t.Linhas(), 2);
  // The expected order is the first row's dotted leaves in alphabetical order, followed by
  // "cupom", which only the second row has.
  EXPECT_EQ(t.Colunas(), (QStringList{"consumer.name", "consumer.phone.number", "id", "pago", "products", "total",
                                      "cupom"}));
  EXPECT_EQ(t.Texto(0, "consumer.phone.number"), "11 98765 4321");
  EXPECT_EQ(t.Texto(1, "consumer.name"), "Bia");
  // Keys another row has read as null in a row that lacks them.
  EXPECT_TRUE(t.Nulo(1, "consumer.phone.number"));
  // A null cell reads as empty text. An absent column throws instead, as the next test shows.
  EXPECT_EQ(t.Texto(1, "consumer.phone.number"), "");
  EXPECT_TRUE(t.Nulo(1, "cupom"));
  // Scalars in text.
  EXPECT_EQ(t.Texto(0, "total"), "43.5");
  // The whole number 10 is written without a decimal part, while 43.5 keeps its fraction.
  EXPECT_EQ(t.Texto(1, "total"), "10");
  EXPECT_EQ(t.Texto(0, "pago"), "true");
  EXPECT_DOUBLE_EQ(t.Numero(0, "total"), 43.5);
  // A nested array stays one column: its JSON text, or the array itself.
  EXPECT_TRUE(t.Texto(0, "products").startsWith(R"([{"name":"Pizza")"));
  // Valor returns the stored JSON value itself, so the array still holds both product objects.
  EXPECT_EQ(t.Valor(0, "products").toArray().size(), 2);
}

TEST(JsonTable, AbsentColumnsAndRowsAreErrors) {
  const TJsonTable t = TJsonTable::DeTexto(kLista, "docs");
  EXPECT_FALSE(t.Tem("consumer"));  // an object is only its dotted leaves
  EXPECT_FALSE(t.Tem("consumer.email"));
  EXPECT_THROW(t.Texto(0, "consumer.email"), TError);
  // The upper-case spelling of an existing column does not match it and throws like any absent
  // name.
  EXPECT_THROW(t.Numero(0, "CONSUMER.NAME"), TError);  // names are exact
  // With two rows, index 2 is one past the end and -1 is before the start. Both throw rather than
  // reading as null.
  EXPECT_THROW(t.Texto(2, "id"), TError);
  EXPECT_THROW(t.Texto(-1, "id"), TError);
}

// Each case gives a root path, the row count expected there, and one column of row 0 with its
// expected text.
struct RootCase {
  const char* raiz;
  int linhas;
  const char* coluna;  // "" when the table has no columns
  const char* primeiro;
};

class JsonTableRoot : public ::testing::TestWithParam<RootCase> {};

TEST_P(JsonTableRoot, SelectsTheRowsOfThePath) {
  const RootCase c = GetParam();
  const TJsonTable t = TJsonTable::DeTexto(kLista, c.raiz);
  ASSERT_EQ(t.Linhas(), c.linhas);
  // When no column is named, the case expects an empty table, so only the column list is checked.
  if (*c.coluna) EXPECT_EQ(t.Texto(0, c.coluna), c.primeiro);
  else EXPECT_TRUE(t.Colunas().isEmpty());
}

// Keys are joined by dots and array elements are picked by [n]. The empty root and object roots
// each give one row. A missing key, an index past the end, a key applied to an array, a
// non-numeric index and an unknown name each give zero rows instead of throwing.
INSTANTIATE_TEST_SUITE_P(Paths, JsonTableRoot,
                         ::testing::Values(RootCase{"", 1, "otherFees.type", "SERVICE"},
                                           RootCase{"docs", 2, "id", "A1"},
                                           RootCase{"docs[0].products", 2, "name", "Pizza"},
                                           RootCase{"docs[0].products[1].extra", 1, "x", "1"},
                                           RootCase{"docs[0].consumer.phone", 1, "number", "11 98765 4321"},
                                           RootCase{"otherFees", 1, "value", "1.25"},
                                           RootCase{"docs[1].products", 0, "", ""},
                                           RootCase{"docs[5].products", 0, "", ""},
                                           RootCase{"docs.products", 0, "", ""},
                                           RootCase{"docs[x]", 0, "", ""},
                                           RootCase{"semRaiz", 0, "", ""}));

TEST(JsonTable, OneDocumentUnderTwoRoots) {
  const TJsonTable produtos = TJsonTable::DeTexto(kLista, "docs[0].products");
  // Only the second product has "extra", so the first product's cell in that column is null.
  EXPECT_EQ(produtos.Texto(1, "extra.x"), "1");
  EXPECT_TRUE(produtos.Nulo(0, "extra.x"));
  const TJsonTable t = TJsonTable::DeTexto(kLista, "");
  EXPECT_EQ(t.Linhas(), 1);
  // Under the empty root, "docs" is an array and stays a single column. The "extra.x" inside it
  // never becomes a column of its own.
  EXPECT_TRUE(t.Tem("docs"));
  EXPECT_FALSE(t.Tem("extra.x"));
}

TEST(JsonTable, NumbersFromText) {
  // Without a root argument, the top-level array's elements are the rows.
  const TJsonTable t = TJsonTable::DeTexto(R"([{"a": "12.50", "b": "12,50", "c": "x", "d": false}])");
  EXPECT_DOUBLE_EQ(t.Numero(0, "a"), 12.5);
  EXPECT_DOUBLE_EQ(t.Numero(0, "b"), 0.0);  // ',' is not a decimal separator here
  // Text that is not a number and a boolean both give 0.0 instead of an error.
  EXPECT_DOUBLE_EQ(t.Numero(0, "c"), 0.0);
  EXPECT_DOUBLE_EQ(t.Numero(0, "d"), 0.0);
}

TEST(JsonTable, JsonToDatasetTakesOnlyArrays) {
  // Empty text and an empty array both give an empty dataset, with no error.
  EXPECT_TRUE(JsonToDataset("").Vazia());
  EXPECT_EQ(JsonToDataset(R"([{"id":"e1","code":"PLC"},{"id":"e2"}])").Linhas(), 2);
  EXPECT_TRUE(JsonToDataset("[]").Vazia());
  // A top-level object is refused here, although DeTexto accepts one under the empty root as a
  // single row. Truncated JSON is refused too.
  EXPECT_THROW(JsonToDataset(R"({"id":"e1"})"), TError);
  EXPECT_THROW(JsonToDataset("[{"), TError);
  EXPECT_THROW(TJsonTable::DeTexto("nao e json"), TError);
}
