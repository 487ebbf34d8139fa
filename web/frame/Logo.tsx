/** The word mark: large on the opening and sign-in screens, small in the side bar. */
export function Logo({ grande = false }: { grande?: boolean }) {
  return (
    <div className={grande ? 'logo logo-grande' : 'logo'} role="img" aria-label="Orvane Dezi">
      <span className="logo-orvane" aria-hidden="true">ORVANE</span>
      <span className="logo-duvo" aria-hidden="true">DUVO</span>
    </div>
  );
}
