// What the DOSBox-X checks share: a pause, a file's bytes for the emulator,
// the batch lines that show a program's errorlevel after a marker, and the
// console's text cut at those markers.
"use strict";
const fs = require("fs");

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const file = (name) => new Uint8Array(fs.readFileSync(name)); // a copy: the emulator ignores a Buffer's offset

// The errorlevel of the program before, after a marker.
function errorlevel(marker) {
  let lines = "SET EL=0\n";
  for (let n = 1; n <= 5; ++n) lines += `IF ERRORLEVEL ${n} SET EL=${n}\n`;
  return lines + `ECHO [${marker}]\nECHO %EL%\n`;
}

// What the console showed after each marker "[NAME]", up to the next one.
function sections(text) {
  const got = {};
  const parts = text.split(/^\[([A-Z0-9]+)\]\r\n/m);
  for (let i = 1; i + 1 < parts.length; i += 2) got[parts[i]] = parts[i + 1];
  return got;
}

module.exports = { sleep, file, errorlevel, sections };
