// The window test's outside services (velmora-services-fake, built beside the test launcher): one
// process standing for every host the window test reaches, on loopback ports with a certificate
// authority made at start.
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';

// Starts the fake; answers the launcher's environment for it and a stop function.
export async function startServicesFake(launcher) {
  const child = spawn(path.join(path.dirname(launcher), 'velmora-services-fake'), [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const line = await new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    lines.once('line', resolve);
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`the services fake ended (${code})`)));
  });
  const { connect_to: connectTo, ca, web_proxy: webProxy, web_cert: webCert } = JSON.parse(line);
  return {
    env: { VELMORA_TEST_CONNECT_TO: JSON.stringify(connectTo), VELMORA_TEST_CA_FILE: ca,
      VELMORA_TEST_WEB_PROXY: webProxy, VELMORA_TEST_WEB_CERT: webCert },
    stop() {
      child.stdin.end();
      child.kill();
    },
  };
}
