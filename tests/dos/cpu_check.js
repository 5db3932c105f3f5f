// node cpu_check.js EMULATORS_DIST DOS_DIR VARKECFG_NEED VARKERES_NEED: the
// DOS programs in the DOSBox-X of the npm package "emulators" (DOSBox 0.74
// has nothing older than a 386 and never breaks a program).
// - On an 8086, a 286 and a 386: older than a 386, VARKECFG.COM and
//   VARKERES.COM each print their one line, end with errorlevel 1 and leave
//   the files, the INT 16h vector and DOS's memory as they were; on the 386
//   both run: VARKECFG takes Down, Esc and Y from the keyboard and saves,
//   VARKERES stays resident.
// - With too little memory (LEAVE.COM leaves the program one paragraph less
//   than it needs, NEED in hex) each prints what it needs, ends with
//   errorlevel 1 and changes nothing; with just enough each runs, and DOS's
//   memory chain is whole after it (as before it, for VARKECFG).
// - Ctrl+C and Ctrl+Break in Color Setup: the run goes on, saves after
//   Down, Esc and Y, and no "^C" is printed.
// - A Ctrl+C waiting as VARKERES loads: DOS ends it before it has hooked
//   anything; the vector and the memory as before.
// - From a write-protected floppy (a read-only image, made with mtools
//   when they are there), VARKERES loads VARKE.CFG's settings and a second
//   one refuses.
// Exit status 0 when every case holds.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync } = require("child_process");
const { sleep, file, errorlevel, sections } = require("./dos_console.js");

const [dist, dosDir] = process.argv.slice(2, 4).map((p) => path.resolve(p) + "/");
const need = { VARKECFG: parseInt(process.argv[4], 16), VARKERES: parseInt(process.argv[5], 16) };
require(dist + "emulators.js");
const emulators = global.emulators;
emulators.pathPrefix = dist;

const refusal = (name) => `${name} needs an 80386 or later processor.\r\n`;
const shortage = (name) => `${name} needs ${Math.ceil(need[name] / 64)} KB of free memory.\r\n`;
// The program's defaults, as a VARKE.CFG to leave alone or to change.
const record = Buffer.concat([
  Buffer.from([0x1f, 0x1f, 0x0e, 0x04, 0x1f, 0x1e, 0x40, 0x30, 0x40, 0x23, 0x0a, 0x14, 0x0a]),
  Buffer.from("SHIFT-ALT-H         \0SHIFT-ALT-T         \0", "latin1"),
]);
// Down steps the Title, the first attribute, one colour on: 40h to 41h.
const changed = Buffer.from(record);
changed[6] = 0x41;
// js-dos key codes.
const kDown = 264, kEsc = 256, kY = 89, kCtrl = 341, kC = 67, kPause = 284;
const kDone = "END";

// One DOSBox-X run of `batch` (autoexec lines, EL set first so that the
// environment, and with it the memory each program gets, stays the same
// size); once `marker` shows, each of `keys` (a key code, or an array held
// together) is typed 0.7 s apart. Gives the sections, VARKE.CFG and the
// names of the files at the end, or a failure. Standard output stays on the
// console: this DOSBox-X at times brings itself down closing a redirected
// file that a program wrote. On the console too DOS would look for Ctrl+C as
// it writes.
async function session(cpu, batch, vcfg, marker, keys, more = []) {
  const conf =
    `[cpu]\ncputype=${cpu}\ncycles=fixed 20000\n[autoexec]\n@ECHO OFF\nmount c .\nc:\nSET EL=0\n` +
    batch + `ECHO [${kDone}]\n`;
  const files = ["VARKECFG.COM", "VARKERES.COM", "test/DOSSTATE.COM", "test/LEAVE.COM"].map((name) => ({
    path: path.basename(name),
    contents: file(dosDir + name),
  }));
  if (vcfg) files.push({ path: "VARKE.CFG", contents: new Uint8Array(vcfg) });
  files.push(...more);
  const ci = await emulators.dosboxXNode([...files, { dosboxConf: conf, jsdosConf: { version: "8" } }]);
  let console_text = "";
  // Bounded: a program run wild may write without end.
  ci.events().onStdout((m) => { if (console_text.length < 100000) console_text += m; });
  const start = Date.now();
  const waitFor = async (done, seconds) => {
    while (!done()) {
      if (Date.now() - start > seconds * 1000) return false;
      await sleep(100);
    }
    return true;
  };
  const result = { failures: [] };
  if (keys.length) {
    // The keys wait in the BIOS's buffer until the program takes them.
    if (!(await waitFor(() => console_text.includes(`[${marker}]`), 30))) result.failures.push(`${marker} never started`);
    for (const key of keys) {
      await sleep(700);
      if (Array.isArray(key)) {
        for (const k of key) { ci.sendKeyEvent(k, true); await sleep(100); }
        for (const k of [...key].reverse()) { ci.sendKeyEvent(k, false); await sleep(100); }
      } else {
        ci.simulateKeyPress(key);
      }
    }
  }
  if (!(await waitFor(() => console_text.includes(`[${kDone}]`), 40))) {
    result.failures.push("the run did not end; the console showed:\n" + console_text.slice(-600));
    await ci.exit();
    return result;
  }
  result.got = sections(console_text);
  result.saved = null;
  try {
    result.saved = Buffer.from(await ci.fsReadFile("VARKE.CFG")).toString("latin1");
  } catch (e) {
    // stays null
  }
  result.names = (await ci.fsTree()).nodes.filter((n) => n.nodes === null).map((n) => n.name.toUpperCase()).sort();
  await ci.exit();
  return result;
}

const dosState = /^[0-9A-F]{4}:[0-9A-F]{4} [0-9A-F]{4}\r\n([0-9A-F]{4} [MZ?] [0-9A-F]{4} [0-9A-F]{4}\r\n)+$/;
// A memory chain that DOSSTATE walked to its end (and on into the upper
// memory's): no block of another type, the last one Z.
function chainWhole(state) {
  const types = (state || "").split("\r\n").slice(1, -1).map((line) => line[5]);
  return types.length > 0 && types.every((t) => t === "M" || t === "Z") && types[types.length - 1] === "Z";
}

async function cpuCase(c) {
  const r = await session(
    c.cpu,
    "ECHO [S0]\nDOSSTATE\nECHO [CFG]\nVARKECFG\n" + errorlevel("CFGEL") + "ECHO [S1]\nDOSSTATE\nECHO [RES]\nVARKERES\n" +
      errorlevel("RESEL") + "ECHO [S2]\nDOSSTATE\n",
    record, "CFG", c.runs ? [kDown, kEsc, kY] : []);
  if (!r.got) return r.failures;
  const { got, saved, names, failures } = r;
  const expect = (ok, what) => { if (!ok) failures.push(what); };
  const shown = (name) => `${name} ${JSON.stringify(got[name])}`;
  expect(dosState.test(got.S0 || "") && chainWhole(got.S0), "DOSSTATE gave " + shown("S0"));
  if (c.runs) {
    expect(got.CFGEL === "0\r\n", "VARKECFG's errorlevel: " + shown("CFGEL"));
    expect((got.CFG || "").includes("Successful Update Complete"), "VARKECFG's output: " + shown("CFG"));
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
  }
  return failures;
}

const kFiles = ["DOSSTATE.COM", "LEAVE.COM", "VARKE.CFG", "VARKECFG.COM", "VARKERES.COM"];

// LEAVE as resident as the program's own block is left: the program gets the block LEAVE leaves.
async function memoryCase(c) {
  const left = c.left || need[c.program] - (c.enough ? 0 : 1);
  const keys = c.program === "VARKECFG" && c.enough ? [kDown, kEsc, kY] : [];
  const r = await session("386", `LEAVE ${left.toString(16)}\n` + errorlevel("LEAVEEL") +
    `ECHO [S0]\nDOSSTATE\nECHO [RUN]\n${c.program}\n` + errorlevel("EL") + "ECHO [S1]\nDOSSTATE\n", record, "RUN", keys);
  if (!r.got) return r.failures;
  const { got, saved, names, failures } = r;
  const expect = (ok, what) => { if (!ok) failures.push(what); };
  const shown = (name) => `${name} ${JSON.stringify(got[name])}`;
  expect(got.LEAVEEL === "0\r\n", "LEAVE could not leave that: " + shown("LEAVEEL"));
  expect(dosState.test(got.S0 || "") && chainWhole(got.S0), "DOSSTATE gave " + shown("S0"));
  expect(chainWhole(got.S1), "the memory chain whole after the run: " + shown("S1"));
  if (!c.enough) {
    expect(got.RUN === shortage(c.program), "the output: " + shown("RUN"));
    expect(got.EL === "1\r\n", "the errorlevel: " + shown("EL"));
    expect(got.S1 === got.S0, `vector and memory kept: ${shown("S0")}, ${shown("S1")}`);
    expect(saved === record.toString("latin1"), "VARKE.CFG untouched: " + JSON.stringify(saved));
  } else if (c.program === "VARKECFG") {
    expect((got.RUN || "").endsWith("Successful Update Complete\r\nVARKECFG Run Complete\r\n"), "the output: " + shown("RUN"));
    expect(got.EL === "0\r\n", "the errorlevel: " + shown("EL"));
    expect(got.S1 === got.S0, `vector and memory kept: ${shown("S0")}, ${shown("S1")}`);
    expect(saved === changed.toString("latin1"), "the Title one colour on, saved: VARKE.CFG " + JSON.stringify(saved));
  } else {
    expect((got.RUN || "").startsWith("VARKERES: resident parameter block at "), "the output: " + shown("RUN"));
    expect(got.EL === "0\r\n", "the errorlevel: " + shown("EL"));
    expect(got.S1 !== got.S0, `VARKERES stayed resident: ${shown("S0")} then ${shown("S1")}`);
  }
  expect(JSON.stringify(names) === JSON.stringify(kFiles), "files afterwards: " + names.join(" "));
  return failures;
}

// A new VARKE.CFG (Y), the break in Color Setup, then Down, Esc and Y.
async function breakCase(c) {
  const r = await session("386", "ECHO [S0]\nDOSSTATE\nECHO [RUN]\nVARKECFG\n" + errorlevel("EL") +
    "ECHO [S1]\nDOSSTATE\n", null, "RUN", [kY, c.keys, kDown, kEsc, kY]);
  if (!r.got) return r.failures;
  const { got, saved, failures } = r;
  const expect = (ok, what) => { if (!ok) failures.push(what); };
  const shown = (name) => `${name} ${JSON.stringify(got[name])}`;
  expect((got.RUN || "").includes("(Y/N)?YES\r\nConfiguration File Updated...\r\n") &&
         (got.RUN || "").endsWith("VARKECFG Run Complete\r\n") && !(got.RUN || "").includes("^C"),
         "the output: " + shown("RUN"));
  expect(got.EL === "0\r\n", "the errorlevel: " + shown("EL"));
  expect(got.S1 === got.S0, `vector and memory kept: ${shown("S0")}, ${shown("S1")}`);
  expect(saved === changed.toString("latin1"), "the Title one colour on, saved: VARKE.CFG " + JSON.stringify(saved));
  return failures;
}

// A Ctrl+C waiting in the keyboard's buffer (WAITKEY.COM ends once a key
// waits) as VARKERES loads: DOS ends VARKERES at its first line (ECHO. ends
// that line), and nothing may be hooked by then, since DOS frees its memory.
async function breakAtLoadCase() {
  const waitkey = { path: "WAITKEY.COM", contents: file(dosDir + "test/WAITKEY.COM") };
  const r = await session("386", "ECHO [S0]\nDOSSTATE\nECHO [RES]\nWAITKEY\nVARKERES\nECHO.\nECHO [S1]\nDOSSTATE\n", null,
    "RES", [[kCtrl, kC]], [waitkey]);
  if (!r.got) return r.failures;
  const { got, failures } = r;
  const expect = (ok, what) => { if (!ok) failures.push(what); };
  const shown = (name) => `${name} ${JSON.stringify(got[name])}`;
  expect((got.RES || "").startsWith("VARKERES: resident parameter block at ") && !got.RES.includes("removes it"),
         "ended by DOS at its first line: " + shown("RES"));
  expect(dosState.test(got.S0 || "") && got.S1 === got.S0, `vector and memory kept: ${shown("S0")}, ${shown("S1")}`);
  return failures;
}

// A 1.44 MB floppy image with VARKERES.COM and VARKE.CFG; null without mtools.
function floppy() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "varke-floppy-"));
  try {
    const image = path.join(dir, "A.IMG");
    fs.writeFileSync(path.join(dir, "VARKE.CFG"), record);
    const env = { ...process.env, MTOOLSRC: "/dev/null" };
    execFileSync("mformat", ["-i", image, "-C", "-f", "1440", "::"], { env, stdio: "ignore" });
    execFileSync("mcopy", ["-i", image, dosDir + "VARKERES.COM", path.join(dir, "VARKE.CFG"), "::"], { env, stdio: "ignore" });
    return file(image);
  } catch (e) {
    return null;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function writeProtectedCase() {
  const image = floppy();
  if (!image) return { skip: "needs mformat and mcopy for the floppy image: install the package mtools" };
  const r = await session("386", "imgmount a c:\\A.IMG -t floppy -ro\na:\nECHO [RES]\nVARKERES\n" + errorlevel("EL") +
    "ECHO [RES2]\nVARKERES\n" + errorlevel("EL2"), null, "RES", [], [{ path: "A.IMG", contents: image }]);
  if (!r.got) return r.failures;
  const { got, failures } = r;
  const expect = (ok, what) => { if (!ok) failures.push(what); };
  const shown = (name) => `${name} ${JSON.stringify(got[name])}`;
  expect(/^VARKERES: resident parameter block at [0-9A-F]{4}:[0-9A-F]{4}, [0-9A-F]{4}h paragraphs resident\r\nVARKERES: settings from VARKE.CFG\r\n/.test(got.RES || ""),
         "the load: " + shown("RES"));
  expect(got.EL === "0\r\n", "its errorlevel: " + shown("EL"));
  expect(got.RES2 === "VARKERES: the resident portion is already loaded\r\n", "the refusal: " + shown("RES2"));
  expect(got.EL2 === "1\r\n", "its errorlevel: " + shown("EL2"));
  return failures;
}

const cases = [
  { name: "cputype=8086: both refuse", run: () => cpuCase({ cpu: "8086", runs: false }) },
  { name: "cputype=286: both refuse", run: () => cpuCase({ cpu: "286", runs: false }) },
  { name: "cputype=386: both run", run: () => cpuCase({ cpu: "386", runs: true }) },
];
for (const program of ["VARKECFG", "VARKERES"]) {
  for (const enough of [false, true]) {
    const name = `${program} with ${enough ? "just enough" : "a paragraph too little"} memory`;
    cases.push({ name, run: () => memoryCase({ program, enough }) });
  }
  // Its stack at FFFEh would lie past the block, in the upper memory's link.
  cases.push({ name: `${program} in FF6h paragraphs`, run: () => memoryCase({ program, enough: true, left: 0xff6 }) });
}
cases.push({ name: "Ctrl+C in Color Setup", run: () => breakCase({ keys: [kCtrl, kC] }) });
cases.push({ name: "Ctrl+Break in Color Setup", run: () => breakCase({ keys: [kCtrl, kPause] }) });
cases.push({ name: "Ctrl+C waiting as VARKERES loads", run: breakAtLoadCase });
cases.push({ name: "VARKERES from a write-protected floppy", run: writeProtectedCase });

// A program run wild on too old a processor may bring the emulator itself down.
process.on("uncaughtException", (e) => {
  console.log(`FAIL the emulator stopped: ${e.stack}`);
  process.exit(1);
});

(async () => {
  const results = await Promise.all(cases.map((c) => c.run()));
  let failed = false;
  cases.forEach((c, i) => {
    const f = results[i];
    if (f.skip) {
      console.log(`skip ${c.name}: ${f.skip}`);
      return;
    }
    console.log(`${f.length ? "FAIL" : "ok  "} ${c.name}`);
    for (const line of f) console.log("     " + line);
    failed = failed || f.length > 0;
  });
  process.exit(failed ? 1 : 0);
})().catch((e) => {
  console.error(e);
  process.exit(2);
});
