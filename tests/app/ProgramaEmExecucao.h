#pragma once
// The running program as the road tests start it: the application object
// headless (IniciarAplicacao), or with its main window (IniciarJanela) where a
// test looks at the window.
#include <string>

class TAplicacao;
class TfrmInicial;
class TWorkDir;
class TFakeHttpServer;

struct TInicioJanela {
  bool Mostrar = true;         // show the window, as the program does (no window: ignored)
  int Pedidos = 300;           // order poll interval in ms; 0 keeps the one the start-up set
  int Tokens = 0;              // token timer interval in ms; 0 keeps the one the start-up set
  int Etapas = 0;              // stage pipeline timer interval in ms; 0 keeps the one the start-up set
  int PedidoIncompletoAF = 0;  // Aiqfome's order fetch timer interval in ms; 0 keeps the one the start-up set
};

// FormCreate with the live check every 100 ms and the timers of o, then waits
// for the end of the database start-up. False when it did not end in time.
bool IniciarJanela(TfrmInicial& frm, const TInicioJanela& o = {});
// Two copies of the program on one database, started as IniciarJanela does,
// the second before the first has ended its start-up; waits for both.
bool IniciarCopias(TfrmInicial& primeira, TfrmInicial& segunda, const TInicioJanela& o);
// The application without a window: Iniciar with the live check every
// 100 ms and the timers of o, then waits for the end of the database
// start-up. False when it did not end in time.
bool IniciarAplicacao(TAplicacao& app, const TInicioJanela& o = {});
// Two copies of the program without windows on one database, the second
// started before the first has ended its start-up; waits for both.
bool IniciarAplicacoes(TAplicacao& primeira, TAplicacao& segunda, const TInicioJanela& o);

// Delivery Direto switched on with automatic acceptance, its store, product
// and payment, and a fake that grants a one-hour token and lists order 4242
// created at criado (its status words are the caller's to answer).
void LojaDeliveryDireto(TWorkDir& work, TFakeHttpServer& server, const std::string& criado);
