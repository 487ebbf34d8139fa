// Serves the five server functions on one local port for the local back end,
// which relays POST /functions/v1/<name> here as POST /<name>.
// Env: PORT, SUPABASE_URL, SUPABASE_ANON_KEY, SUPABASE_SERVICE_ROLE_KEY,
// MAIL_MODE (local: the back end's outbox).
import { settingsFromEnv } from "../../supabase/functions/_shared/settings.ts";
import { criarRoteador } from "./router.ts";

try {
  settingsFromEnv();
} catch (e) {
  console.error(`functions runner: ${e instanceof Error ? e.message : e}`);
  Deno.exit(1);
}

const port = Number(Deno.env.get("PORT") ?? "0");
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error(`functions runner: bad PORT ${Deno.env.get("PORT")}`);
  Deno.exit(1);
}

const servidor = Deno.serve({
  hostname: "127.0.0.1",
  port,
  onListen: ({ hostname, port }) => console.log(`functions runner on http://${hostname}:${port}`),
}, criarRoteador());

for (const sinal of ["SIGINT", "SIGTERM"] as const) {
  Deno.addSignalListener(sinal, () => servidor.shutdown().then(() => Deno.exit(0)));
}
