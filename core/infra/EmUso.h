#pragma once
// The one object of a kind that the program uses now, for code that carries
// no context to reach it (a log row, an installation value, a report kept for
// an hour). Its owner (the application object; each test its own) puts it in
// use for the owner's life; until one is put in use a default object serves.
// Callable from any thread: a caller holds the object it got while it uses it.
#include <memory>
#include <mutex>

template <class T>
class TEmUso {
public:
  // The object in use now.
  static std::shared_ptr<T> Atual() {
    std::lock_guard<std::mutex> l(Trava());
    std::shared_ptr<T>& atual = Vaga();
    if (!atual) atual = std::make_shared<T>();
    return atual;
  }
  // Puts objeto in use and returns the one it replaces (null when the
  // default had not been made yet).
  static std::shared_ptr<T> Usar(std::shared_ptr<T> objeto) {
    std::lock_guard<std::mutex> l(Trava());
    std::swap(Vaga(), objeto);
    return objeto;
  }
  // Puts anterior back in use, only while objeto is still the one in use (an
  // object put in use after it stays).
  static void Devolver(const std::shared_ptr<T>& objeto, std::shared_ptr<T> anterior) {
    std::lock_guard<std::mutex> l(Trava());
    if (Vaga() == objeto) Vaga() = std::move(anterior);
  }

  // Puts a new object in use for its own life.
  class TUso {
  public:
    TUso() : FObjeto(std::make_shared<T>()), FAnterior(Usar(FObjeto)) {}
    ~TUso() { Devolver(FObjeto, std::move(FAnterior)); }
    TUso(const TUso&) = delete;
    TUso& operator=(const TUso&) = delete;
    T& operator*() const { return *FObjeto; }
    T* operator->() const { return FObjeto.get(); }

  private:
    std::shared_ptr<T> FObjeto;
    std::shared_ptr<T> FAnterior;
  };

private:
  // Never destroyed: a thread may still log while the process exits.
  static std::mutex& Trava() {
    static auto* trava = new std::mutex;
    return *trava;
  }
  static std::shared_ptr<T>& Vaga() {
    static auto* vaga = new std::shared_ptr<T>;
    return *vaga;
  }
};
