// node cpu_check.js EMULATORS_DIST DOS_DIR: VARKECFG.COM and VARKERES.COM on
// an 8086, a 286 and a 386, in the DOSBox-X of the npm package "emulators"
// (DOSBox 0.74 has nothing older than a 386). Older than a 386, each must
// print its one line, end with errorlevel 1 and leave the files, the INT 16h
// vector and the free memory as they were; on the 386 both run: VARKECFG
// takes Down, Esc and Y from the keyboard and saves, VARKERES stays resident.
// Exit status 0 when every case holds.
"use strict";
const fs = require("fs");
const path = require("path");

const [dist, dosDir] = process.argv.slice(2).map((p) => path.resolve(p) + "/");
require(dist + "emulators.js");
const emulators = global.emulators;
emulators.pathPrefix = dist;

const refusal = (name) => `${name} needs an 80386 or later processor.\r\n`;
// The program's defaults, as a VARKE.CFG to leave alone or to change.
const record = Buffer.concat([
  Buffer.from([0x1f, 0x1f, 0x0e, 0x04, 0x1f, 0x1e, 0x40, 0x30, 0x40, 0x23, 0x0a, 0x14, 0x0a]),
  Buffer.from("SHIFT-ALT-H         \0SHIFT-ALT-T         \0", "latin1"),
]);
const cases = [
  { cpu: "8086", runs: false },
  { cpu: "286", runs: false },
  { cpu: "386", runs: true },
];
// js-dos key codes.
const kDown = 264, kEsc = 256, kY = 89;
const kDone = "END";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const file = (name) => new Uint8Array(fs.readFileSync(name)); // a copy: the emulator ignores a Buffer's offset

// The errorlevel of the program before, after a marker.
function errorlevel(marker) {
  let lines = "SET EL=0\n";
  for (let n = 1; n <= 5; ++n) lines += `IF ERRORLEVEL ${n} SET EL=${n}\n`;
  return lines + `ECHO [${marker}]\nECHO %EL%\n`;
}

// What the console showed after each marker "[NAME]", up to the next one.
// Standard output stays on the console: this DOSBox-X at times brings itself
// down closing a redirected file that a program wrote.
function sections(text) {
  const got = {};
  const parts = text.split(/^\[([A-Z0-9]+)\]\r\n/m);
  for (let i = 1; i + 1 < parts.length; i += 2) got[parts[i]] = parts[i + 1];
  return got;
}

async function run(c) {
  const conf =
    `[cpu]\ncputype=${c.cpu}\ncycles=fixed 20000\n[autoexec]\n@ECHO OFF\nmount c .\nc:\n` +
    // EL set first, so that the environment, and with it the memory each program gets, stays the same size.
    "SET EL=0\nECHO [S0]\nDOSSTATE\nECHO [CFG]\nVARKECFG\n" + errorlevel("CFGEL") +
    "ECHO [S1]\nDOSSTATE\nECHO [RES]\nVARKERES\n" + errorlevel("RESEL") +
    `ECHO [S2]\nDOSSTATE\nECHO [${kDone}]\n`;
  const ci = await emulators.dosboxXNode([
    { path: "VARKECFG.COM", contents: file(dosDir + "VARKECFG.COM") },
    { path: "VARKERES.COM", contents: file(dosDir + "VARKERES.COM") },
    { path: "DOSSTATE.COM", contents: file(dosDir + "test/DOSSTATE.COM") },
    { path: "VARKE.CFG", contents: new Uint8Array(record) },
    { dosboxConf: conf, jsdosConf: { version: "8" } },
  ]);
  let console_text = "";
  // Bounded: a program run wild may write without end.
  ci.events().onStdout((m) => { if (console_text.length < 100000) console_text += m; });
  const start = Date.now();
  const failures = [];
  const waitFor = async (done, seconds) => {
    while (!done()) {
      if (Date.now() - start > seconds * 1000) return false;
      await sleep(100);
    }
    return true;
  };
  if (c.runs) {
    // The keys wait in the BIOS's buffer until VARKECFG takes them.
    if (!(await waitFor(() => console_text.includes("[CFG]"), 30))) failures.push("VARKECFG never started");
    for (const key of [kDown, kEsc, kY]) {
      await sleep(700);
      ci.simulateKeyPress(key);
    }
  }
  if (!(await waitFor(() => console_text.includes(`[${kDone}]`), 40))) {
    failures.push("the run did not end; the console showed:\n" + console_text.slice(-600));
    await ci.exit();
    return failures;
  }
  const got = sections(console_text);
  let saved = null;
  try {
    saved = Buffer.from(await ci.fsReadFile("VARKE.CFG")).toString("latin1");
  } catch (e) {
    // stays null
  }
  const names = (await ci.fsTree()).nodes.filter((n) => n.nodes === null).map((n) => n.name.toUpperCase()).sort();
  await ci.exit();

  const expect = (ok, what) => { if (!ok) failures.push(what); };
  const shown = (name) => `${name} ${JSON.stringify(got[name])}`;
  expect(/^[0-9A-F]{4}:[0-9A-F]{4} [0-9A-F]{4}\r\n$/.test(got.S0 || ""), "DOSSTATE gave " + shown("S0"));
  if (c.runs) {
    expect(got.CFGEL === "0\r\n", "VARKECFG's errorlevel: " + shown("CFGEL"));
    expect((got.CFG || "").includes("Successful Update Complete"), "VARKECFG's output: " + shown("CFG"));
    // Down steps the Title, the first attribute, one colour on: 40h to 41h.
    const changed = Buffer.from(record);
    changed[6] = 0x41;
    expect(saved === changed.toString("latin1"), "the Title one colour on, saved: VARKE.CFG " + JSON.stringify(saved));
    expect(got.RESEL === "0\r\n", "VARKERES's errorlevel: " + shown("RESEL"));
    expect((got.RES || "").startsWith("VARKERES: resident parameter block at "), "VARKERES's output: " + shown("RES"));
    expect(got.S2 !== got.S1, `VARKERES stayed resident: ${shown("S1")} then ${shown("S2")}`);
  } else {
    expect(got.CFG === refusal("VARKECFG"), "VARKECFG's output: " + shown("CFG"));
    expect(got.CFGEL === "1\r\n", "VARKECFG's errorlevel: " + shown("CFGEL"));
    expect(got.RES === refusal("VARKERES"), "VARKERES's output: " + shown("RES"));
    expect(got.RESEL === "1\r\n", "VARKERES's errorlevel: " + shown("RESEL"));
    expect(saved === record.toString("latin1"), "VARKE.CFG untouched: " + JSON.stringify(saved));
    expect(got.S1 === got.S0 && got.S2 === got.S0,
           `vector and free memory kept: ${shown("S0")}, ${shown("S1")}, ${shown("S2")}`);
    const expected = ["DOSSTATE.COM", "VARKE.CFG", "VARKECFG.COM", "VARKERES.COM"];
    expect(JSON.stringify(names) === JSON.stringify(expected), "files afterwards: " + names.join(" "));
  }
  return failures;
}

// A program run wild on too old a processor may bring the emulator itself down.
process.on("uncaughtException", (e) => {
  console.log(`FAIL the emulator stopped: ${e.stack}`);
  process.exit(1);
});

(async () => {
  const results = await Promise.all(cases.map(run));
  let failed = false;
  cases.forEach((c, i) => {
    const f = results[i];
    console.log(`${f.length ? "FAIL" : "ok  "} cputype=${c.cpu}: ${c.runs ? "both run" : "both refuse"}`);
    for (const line of f) console.log("     " + line);
    failed = failed || f.length > 0;
  });
  process.exit(failed ? 1 : 0);
})().catch((e) => {
  console.error(e);
  process.exit(2);
});
