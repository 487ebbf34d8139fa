import type { SupabaseClient } from '@supabase/supabase-js';

/** What the operations of each group of `BackendApi` are built from. */
export interface BackendContext {
  client: SupabaseClient;
  /** The back end's base address, without a trailing slash. */
  backendUrl: string;
  publicAccessKey: string;
  callProcedure<T = unknown>(nome: string, params?: Record<string, unknown>): Promise<T>;
  callServerFunction<T = unknown>(nome: string, body: unknown): Promise<T>;
}
