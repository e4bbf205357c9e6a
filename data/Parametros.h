#pragma once

#include <QSqlDatabase>
#include <QString>

#include <initializer_list>

// Where the bundled component finds its database, first found wins: the variable
// DAM_DATABASE_URL, key "url" of section [database] in $XDG_CONFIG_HOME/telquin/dam.conf
// (then in the same file under $XDG_CONFIG_DIRS, for the whole machine), then
// sqlite:$XDG_DATA_HOME/telquin/ncm.sqlite.
[[nodiscard]] QString resolverUrlBaseDeDatos();

[[nodiscard]] QString rutaBaseDeDatosPorDefecto();

// The URL with any password replaced by "***", fit for a message.
[[nodiscard]] QString urlSinClave(const QString &url);

// True when the text holds one of the hints, in any case. Drivers report some
// failures only in words, so their texts are read for the cause.
[[nodiscard]] bool contiene(const QString &texto, std::initializer_list<const char *> pistas);

// The text with every occurrence of the password replaced by "***".
[[nodiscard]] QString ocultarClave(QString texto, const QString &clave);

// Opens the database named by a URL under the given Qt connection name:
//   sqlite:PATH
//   postgresql://user:password@host:port/dbname[?host=/socket/dir&...]
//   odbc:CONNECTION-STRING
// Raises ErrorComponente naming the cause; never creates a database file.
[[nodiscard]] QSqlDatabase abrirBaseDeDatos(const QString &url, const QString &nombreConexion);
