// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dam/Secretos.h"
#include "data/Contrato.h"

#include <QList>
#include <QString>

#include <utility>

// The kinds of database the component opens, each through its own Qt driver; decided
// once, when the address is read.
enum class Motor {
    Ninguno, // the address is of no known form
    Sqlite,
    Postgres,
    Odbc,
};

// A database address, read once, with everything known about where its password
// sits, so that no text the program shows can carry the password. Forms (blanks
// around the address are dropped, the scheme's case does not matter):
//   sqlite:PATH
//   postgresql://user:password@host:port/dbname[?key=value&...]  (also postgres://)
//   odbc:CONNECTION-STRING
// Each may carry the wait in seconds ("?espera=N" after a path or URL, "espera=N;" in
// a connection string); it is taken out before the address reaches a driver.
struct Direccion {
    Motor motor = Motor::Ninguno;
    // The address as a message may show it: the password replaced by "***". Empty when
    // the address could not be read: where the reading went wrong, a password may have
    // been taken for something else, so nothing of it is shown.
    QString visible;
    // Why the address cannot be used; empty when it can. It never quotes an address
    // that could not be read.
    QString problema;
    // Where the address came from (see ParametrosDAM::origen); may be empty.
    QString origen;
    Secretos secretos;
    int espera = 0; // 0: not given in the address

    QString ruta; // sqlite

    QString usuario; // postgresql
    QString clave;
    QString host;
    int puerto = -1;
    QString base;
    QList<std::pair<QString, QString>> opciones;

    QString cadena; // odbc, as the driver manager takes it
};

[[nodiscard]] Direccion leerDireccion(const QString &url, const QString &origen = {});

// The message for an address with a problem: the address as `visible` shows it, or,
// when it could not be read, its origin and the accepted forms.
[[nodiscard]] QString direccionNoValida(const Direccion &d);

// The error for an address with a problem, with that message: the configuration's,
// not the database's.
[[nodiscard]] ErrorDeConfiguracion errorDeDireccion(const Direccion &d);

// The wait that holds: the address's own when it gives one, else `espera`.
[[nodiscard]] inline int esperaDe(const Direccion &d, int espera) { return d.espera > 0 ? d.espera : espera; }
