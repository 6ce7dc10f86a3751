// A main class that runs without ever confirming a start: it never creates the ready marker.
public class SilentGuard {
  public static void main(String[] args) throws Exception {
    Thread.sleep(60_000);
  }
}
