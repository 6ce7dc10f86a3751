// The window test's outside services (velmora-services-fake, built beside the test launcher): one
// process standing for every host the window test reaches, on loopback ports with a certificate
// authority made at start.
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { cannotGoOn } from './webdriver.mjs';

// Starts the fake; answers the launcher's environment for it (the routes, the authority and the
// launcher's own packages the fake serves), the Fabric bundle text, a control function and a stop
// function.
export async function startServicesFake(launcher) {
  const child = spawn(path.join(path.dirname(launcher), 'velmora-services-fake'), [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const line = await new Promise((resolve, reject) => {
    lines.once('line', resolve);
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`the services fake ended (${code})`)));
  });
  const { connect_to: connectTo, ca, packages, fabric_bundle: fabricBundle, web_proxy: webProxy, web_cert: webCert } = JSON.parse(line);
  // Control lines are answered one line each, in order.
  const waiting = [];
  lines.on('line', (answer) => waiting.shift()?.resolve(answer));
  // The test cannot go on without it: an end before stop() ends every wait and control line at once.
  let stopping = false;
  let ended = '';
  child.once('exit', (code, signal) => {
    ended = `the services fake ended (${signal ?? `exit ${code}`})`;
    if (stopping) return;
    cannotGoOn(ended);
    for (const line of waiting.splice(0)) line.reject(new Error(ended));
  });
  return {
    env: {
      VELMORA_TEST_CONNECT_TO: JSON.stringify(connectTo), VELMORA_TEST_CA_FILE: ca, VELMORA_TEST_PACKAGES: JSON.stringify(packages),
      VELMORA_TEST_WEB_PROXY: webProxy, VELMORA_TEST_WEB_CERT: webCert,
    },
    // The text of the fabric-support.json that names the fake's mod package (steps-launch.mjs).
    fabricBundle,
    // Sends one control line (e.g. "publish <project> <version>"); answers the fake's reply once
    // it has acted on it.
    control(command) {
      return new Promise((resolve, reject) => {
        if (ended) {
          reject(new Error(`${command}: ${ended}`));
          return;
        }
        waiting.push({ resolve, reject });
        child.stdin.write(`${command}\n`);
      });
    },
    // Closing its standard input ends the fake; it is killed should it still run a while later.
    stop() {
      stopping = true;
      child.stdin.end();
      setTimeout(() => child.kill(), 10_000).unref();
    },
  };
}
