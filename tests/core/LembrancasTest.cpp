// What the program remembers belongs to its owner: a new owner starts from
// nothing, and the one it replaced is back when it goes, unless another was
// put in use after it.
#include "core/infra/Log.h"
#include "core/orders/Lembrancas.h"

#include <gtest/gtest.h>
#include <memory>

TEST(Lembrancas, EachOwnerStartsFromNothingAndGivesBackWhatWasInUse) {
  TLembrancas externas;
  EXPECT_TRUE(PrimeiraVezNaHora("lembrancas\nchave"));
  EXPECT_FALSE(PrimeiraVezNaHora("lembrancas\nchave"));
  {
    TLembrancas internas;
    EXPECT_TRUE(PrimeiraVezNaHora("lembrancas\nchave")) << "a new owner remembers nothing";
    EXPECT_FALSE(PrimeiraVezNaHora("lembrancas\nchave"));
  }
  EXPECT_FALSE(PrimeiraVezNaHora("lembrancas\nchave")) << "the previous owner's keys are in use again";

  // Owners that end out of order: the one put in use last stays in use.
  auto primeira = std::make_unique<TLembrancas>();
  auto segunda = std::make_unique<TLembrancas>();
  EXPECT_TRUE(PrimeiraVezNaHora("lembrancas\noutra"));
  primeira.reset();
  EXPECT_FALSE(PrimeiraVezNaHora("lembrancas\noutra"));
  segunda.reset();
  EXPECT_TRUE(PrimeiraVezNaHora("lembrancas\noutra")) << "back to the owner before both";
}
