export function Logo({ grande = false }: { grande?: boolean }) {
  return (
    <div className={grande ? 'logo logo-grande' : 'logo'}>
      Orvane <span className="logo-destaque">Dezi</span>
    </div>
  );
}
